;redcode-94
;name Pebble Thrower
;author the skirmond developers
;strategy A bomber: drops a DAT on every fourth cell of the core. Its own
;strategy cells never lie on the pattern, so it cannot hit itself.
;assert CORESIZE % 4 == 0

step    equ     4

        org     throw
throw   add.ab  #step, pebble
        mov.i   pebble, @pebble
        jmp     throw
pebble  dat     #0, #0
        end
