"""Slowed replies: a rule that holds every reply flat of a request back for
a while before it goes, so that a client's transfer can be watched and
cancelled half way.  The wait is in the connection's own thread: other
clients are not slowed, and the line's next request waits its turn.

  script slow 12 200     each chunk of a download waits 0.2 s
  script slow 12 0       the download goes at full speed again
  script slow-reply 34 5000  a directory page waits 5 s as a whole, however
                         many names it holds
"""

import time

RULES = {
    "slow": "OP MS: every reply flat of request OP (chunks within its job too) waits MS ms before it goes",
    "slow-reply": "OP MS: the replies of request OP wait MS ms once before they go",
}


def clear(rules):
    rules.slow = {}                   # opcode -> seconds each reply flat waits
    rules.slow_reply = {}             # opcode -> seconds a reply waits as a whole


def apply(rules, name, args):
    """True when the script was this module's."""
    if name not in ("slow", "slow-reply"):
        return False
    if len(args) != 2:
        raise ValueError("%s takes 2 arguments" % name)
    try:
        op, ms = int(args[0]), int(args[1])
    except ValueError:
        raise ValueError("%s: arguments are decimal numbers" % name)
    if ms < 0 or ms > 60000:
        raise ValueError("%s: the wait is 0 to 60000 ms" % name)
    table = rules.slow if name == "slow" else rules.slow_reply
    if ms:
        table[op] = ms / 1000.0
    else:
        table.pop(op, None)
    return True


def hold(rules, opcode, replies):
    """Waits before replies to a slowed request go."""
    if not replies:
        return
    seconds = getattr(rules, "slow", {}).get(opcode, 0) * len(replies)
    seconds += getattr(rules, "slow_reply", {}).get(opcode, 0)
    if seconds:
        time.sleep(seconds)
