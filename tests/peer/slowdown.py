"""Slowed replies: a rule that holds every reply flat of a request back for
a while before it goes, so that a client's transfer can be watched and
cancelled half way.  The wait is in the connection's own thread: other
clients are not slowed, and the line's next request waits its turn.

  script slow 12 200     each chunk of a download waits 0.2 s
  script slow 12 0       the download goes at full speed again
"""

import time

RULES = {
    "slow": "OP MS: every reply flat of request OP (chunks within its job too) waits MS ms before it goes",
}


def clear(rules):
    rules.slow = {}                   # opcode -> seconds each reply flat waits


def apply(rules, name, args):
    """True when the script was this module's."""
    if name != "slow":
        return False
    if len(args) != 2:
        raise ValueError("slow takes 2 arguments")
    try:
        op, ms = int(args[0]), int(args[1])
    except ValueError:
        raise ValueError("slow: arguments are decimal numbers")
    if ms < 0 or ms > 60000:
        raise ValueError("slow: the wait is 0 to 60000 ms")
    if ms:
        rules.slow[op] = ms / 1000.0
    else:
        rules.slow.pop(op, None)
    return True


def hold(rules, opcode, replies):
    """Waits before replies to a slowed request go."""
    seconds = getattr(rules, "slow", {}).get(opcode)
    if seconds and replies:
        time.sleep(seconds * len(replies))
