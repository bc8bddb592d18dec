;redcode-94
;name Lookout
;author the skirmond developers
;strategy A scanner: compares two cells half a core apart and moves on
;strategy while they are alike; where they differ something lives, and
;strategy both cells get a DAT. After one pass over the core it clears
;strategy everything but itself and waits.
;assert CORESIZE % 2 == 0 && CORESIZE >= 200

half    equ     (CORESIZE/2)
step    equ     5

        org     scan
scan    add.f   inc, look
look    seq.i   tail, tail+half         ; alike: skip the attack
        jmp     hit
next    djn.b   scan, #(half-14)/step   ; stops before the B-pointer reaches us
        jmp     clear
hit     mov.i   bomb, *look
        mov.i   bomb, @look
        jmp     next
clear   mov.i   bomb, >tail
        djn.b   clear, #CORESIZE-14
        jmp     $0
bomb    dat     #0, #0
inc     dat     #step, #step
tail    dat     #0, #1                  ; the clear starts one cell past us
        end
