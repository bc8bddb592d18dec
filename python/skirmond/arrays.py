"""Warriors as NumPy arrays, for optimisers that change many at once.

A warrior's code is an integer array of shape (length, 6), one row a cell:
opcode, modifier, A-mode, A-field, B-mode, B-field, with the opcode, modifier
and modes numbered as in OPCODES, MODIFIERS and MODES. Fields come out as
Warrior.instructions shows them (above half the core as the negative
counterpart) and go in as any whole numbers of 64 bits, reduced into the core
as the assembler reduces them (wrapped to 32 bits, then modulo the core).

    code = warrior.to_array()            # shape (length, 6), int64
    code[:, 3] += 1                      # every A-field one further
    child = Warrior.from_array(code, settings, start=warrior.start)
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Optional

if TYPE_CHECKING:  # pragma: no cover
    import numpy

    from . import Settings, Warrior

# Columns of a row.
OPCODE, MODIFIER, A_MODE, A_FIELD, B_MODE, B_FIELD = range(6)


def _numpy():
    try:
        import numpy
    except ImportError:
        raise ImportError("warriors as arrays need NumPy: apt-get install python3-numpy") from None
    return numpy


def to_array(warrior: "Warrior") -> "numpy.ndarray":
    np = _numpy()
    rows = warrior._image.instructions
    out = np.array(rows, dtype=np.int64).reshape(len(rows), 6)
    half = warrior.coresize // 2
    for column in (A_FIELD, B_FIELD):
        field = out[:, column] % warrior.coresize
        out[:, column] = np.where(field > half, field - warrior.coresize, field)
    return out


def from_array(code: Any, settings: "Settings", *, start: int = 0, name: str = "Unknown", author: str = "Anonymous",
               pin: Optional[int] = None) -> "Warrior":
    from . import MODES, MODIFIERS, OPCODES, Instruction, Settings, Warrior

    np = _numpy()
    if not isinstance(settings, Settings):
        raise TypeError(f"settings must be a Settings, not {type(settings).__name__}")
    array = np.asarray(code)
    if array.dtype == bool or not np.issubdtype(array.dtype, np.integer):
        if array.size == 0 and array.dtype == np.float64:  # an empty list
            array = array.astype(np.int64)
        else:
            raise TypeError(f"code must be an array of whole numbers, not of {array.dtype}")
    if array.ndim != 2 or array.shape[1] != 6:
        raise ValueError(f"code must have shape (length, 6), not {array.shape}")
    array = array.astype(np.int64, copy=False)
    for column, names, what in ((OPCODE, OPCODES, "opcode"), (MODIFIER, MODIFIERS, "modifier"),
                                (A_MODE, MODES, "A-mode"), (B_MODE, MODES, "B-mode")):
        bad = np.flatnonzero((array[:, column] < 0) | (array[:, column] >= len(names)))
        if bad.size:
            raise ValueError(f"code[{bad[0]}]: the {what} must lie in 0 .. {len(names) - 1}, "
                             f"not {array[bad[0], column]}")
    # The assembler's arithmetic is 32-bit two's complement: a number wraps
    # there first, then is reduced into the core.
    fields = array[:, [A_FIELD, B_FIELD]]
    fields = ((fields + 2**31) % 2**32 - 2**31) % settings.coresize
    instructions = [Instruction(OPCODES[op], MODIFIERS[mod], MODES[am], int(a), MODES[bm], int(b))
                    for (op, mod, am, _, bm, _), (a, b) in zip(array.tolist(), fields.tolist())]
    return Warrior.from_instructions(instructions, settings, start=start, name=name, author=author, pin=pin)
