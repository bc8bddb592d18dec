;redcode-94
;name Two Minds
;author the skirmond developers
;strategy Keeps its choice of strategy in p-space. After a lost round it
;strategy switches between bombing and running as an imp; after a round
;strategy it survived it stays with what it did.
;assert CORESIZE % 4 == 0 && PSPACESIZE >= 2

slot    equ     1                       ; p-space cell of the choice

        org     think
res     dat     #0, #0
choice  dat     #0, #0
think   ldp.ab  #0, res                 ; the last round's outcome
        ldp.ab  #slot, choice
        jmn.b   act, res                ; survived (or first round): keep it
        add.ab  #1, choice
        mod.ab  #2, choice
        stp.b   choice, #slot
act     jmz.b   bomber, choice
        jmp     imp
bomber  add.ab  #4, bomb
        mov.i   bomb, @bomb
        jmp     bomber
bomb    dat     #0, #0
imp     mov.i   $0, $1
        end
