;redcode-94
;name Paper Lanterns
;author the skirmond developers
;strategy A replicator: copies all of its cells to a place further on,
;strategy starts the copy with a new process, moves that place on, and
;strategy does it again. Every copy does the same.
;assert CORESIZE >= 200 && MAXPROCESSES >= 2

step    equ     (CORESIZE/10)

        org     start
start   mov.ab  #start-src, src         ; read from our first cell
        mov.b   gap, dst
        add.ab  #start-dst, dst         ; write to the first cell of the copy
        mov.ab  #gap-start+1, cnt       ; every cell down to gap
copy    mov.i   >src, >dst
        djn.b   copy, cnt
        mov.b   gap, ptr
        add.ab  #start-ptr, ptr
        spl     @ptr                    ; run the copy
        add.ab  #step, gap              ; the next copy goes further on
        jmp     start
src     dat     #0, #0
dst     dat     #0, #0
cnt     dat     #0, #0
ptr     dat     #0, #0
gap     dat     #0, #CORESIZE/4
        end
