#!/usr/bin/env python3
"""paced-sink.py FILE: the sound sink of the tests that need real time.

ALSA's file plugin writes the mixed sound (32-bit float stereo, 48 kHz, so
384000 bytes a second) into this program's standard input as fast as the
mixer makes it. Taking it no faster than real time paces the mixer, so that
what reaches FILE was played at the speed a listener hears it.
"""
import sys
import time

RATE = 384000
BLOCK = 3840  # 10 ms

def main():
    # Appended to: the device may be opened more than once in a program, and
    # the tests read from a mark they took before playing.
    out = open(sys.argv[1], "ab", buffering=0)
    source = sys.stdin.buffer
    start = time.monotonic()
    taken = 0
    while True:
        data = source.read(BLOCK)
        if not data:
            break
        out.write(data)
        taken += len(data)
        ahead = taken / RATE - (time.monotonic() - start)
        if ahead > 0:
            time.sleep(ahead)
        elif ahead < -0.5:
            # After a pause of the mixer, pace from now on.
            start = time.monotonic() - taken / RATE

if __name__ == "__main__":
    main()
