;redcode-94
;name Treadmill
;author the skirmond developers
;strategy The smallest warrior there is: one cell that copies itself one
;strategy cell ahead and then runs the copy, round and round the core.
;assert CORESIZE >= 2

        mov.i   $0, $1
        end
