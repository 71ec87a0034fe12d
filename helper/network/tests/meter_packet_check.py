#!/usr/bin/env python3
"""An independent reader of meter packets, on Python's msgpack.

  meter_packet_check.py FILE   prints {"compact": true|false, "packet": the decoded packet} as JSON

"compact" says whether the bytes are exactly what msgpack writes for the same values in their
most compact forms with every float as float 32.
"""
import json
import sys

import msgpack

with open(sys.argv[1], "rb") as f:
    raw = f.read()
packet = msgpack.unpackb(raw, raw=False, strict_map_key=True)
compact = msgpack.packb(packet, use_single_float=True) == raw
print(json.dumps({"compact": compact, "packet": packet}))
