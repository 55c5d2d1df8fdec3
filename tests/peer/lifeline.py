"""Ties a test peer's life to the process that started it.

A test that starts a peer may end in ways that kill nothing it started (a
sanitizer abort, a crash, SIGKILL at a timeout); the peer then serves on,
holds its ports and files, and collides with later runs. A peer that calls
end_with_parent() at start exits once the process that started it is gone.
"""

import os
import threading
import time


def end_with_parent(poll_seconds=0.2):
    """Exits this process, at once and with status 0, as soon as its parent
    process has ended (the process is then adopted by another, so its parent
    id changes). A peer started by a process that was already gone is left
    alone: nothing tells a parent that died from one that never watched."""
    parent = os.getppid()
    if parent <= 1:
        return

    def watch():
        while os.getppid() == parent:
            time.sleep(poll_seconds)
        # Not sys.exit: the serving threads would keep the process up.
        os._exit(0)

    threading.Thread(target=watch, name="peer-lifeline", daemon=True).start()
