#!/usr/bin/env python3
"""An independent reader and writer of keyed archives, on Python's own plistlib.

  keyed_archive_check.py read FILE    checks the archive's object graph and prints its root as JSON
  keyed_archive_check.py write FILE   writes an archive laid out the way the peers' archiver does
"""
import json
import plistlib
import sys

CONTAINERS = {"NSDictionary", "NSMutableDictionary", "NSArray", "NSMutableArray"}


def fail(why):
    print("invalid archive: " + why, file=sys.stderr)
    sys.exit(2)


def read(path):
    with open(path, "rb") as f:
        raw = f.read()
    if not raw.startswith(b"bplist00"):
        fail("not a binary property list")
    archive = plistlib.loads(raw, fmt=plistlib.FMT_BINARY)
    if archive.get("$archiver") != "NSKeyedArchiver" or archive.get("$version") != 100000:
        fail("archiver or version")
    objects = archive["$objects"]
    if objects[0] != "$null":
        fail("first object is not $null")
    root = archive["$top"]["root"]
    if not isinstance(root, plistlib.UID):
        fail("root is not a reference")
    seen_classes = {}

    def resolve(uid):
        obj = objects[uid.data]
        if isinstance(obj, bytes):
            return {"data": obj.hex()}
        if isinstance(obj, float):
            return {"real": obj}
        if not isinstance(obj, dict):
            return obj
        cls_uid = obj["$class"]
        cls = objects[cls_uid.data]
        name = cls["$classname"]
        if name not in CONTAINERS or cls["$classes"][-1] != "NSObject" or cls["$classes"][0] != name:
            fail("class entry " + repr(cls))
        if name not in seen_classes and cls_uid.data <= uid.data:
            fail("the first class entry does not follow its object's contents")
        if seen_classes.setdefault(name, cls_uid.data) != cls_uid.data:
            fail("class " + name + " entered twice")
        if "NS.keys" in obj:
            keys = [resolve(k) for k in obj["NS.keys"]]
            values = [resolve(v) for v in obj["NS.objects"]]
            return dict(zip(keys, values))
        return [resolve(v) for v in obj["NS.objects"]]

    print(json.dumps(resolve(root), sort_keys=True))


def write(path):
    U = plistlib.UID
    objects = [
        "$null",
        {"NS.keys": [U(2), U(3), U(4), U(5), U(6)], "NS.objects": [U(7), U(8), U(10), U(12), U(7)], "$class": U(16)},
        "cmd", "level", "names", "blob", "again",
        {"NS.string": "setHP1Level", "$class": U(13)},
        {"NS.objects": [U(9), U(14), U(15)], "$class": U(17)},
        -0.25,
        {"NS.objects": [], "$class": U(17)},
        True,
        {"NS.data": b"\x00\xff", "$class": U(18)},
        {"$classname": "NSMutableString", "$classes": ["NSMutableString", "NSString", "NSObject"]},
        -7,
        {"NS.keys": [U(2)], "NS.objects": [U(11)], "$class": U(16)},
        {"$classname": "NSMutableDictionary", "$classes": ["NSMutableDictionary", "NSDictionary", "NSObject"]},
        {"$classname": "NSMutableArray", "$classes": ["NSMutableArray", "NSArray", "NSObject"]},
        {"$classname": "NSMutableData", "$classes": ["NSMutableData", "NSData", "NSObject"]},
    ]
    # "level" holds an array whose second entry refers to an empty array: keep slot 10 reachable.
    objects[8]["NS.objects"] = [U(9), U(14), U(15), U(10)]
    archive = {"$version": 100000, "$archiver": "NSKeyedArchiver", "$top": {"root": U(1)}, "$objects": objects}
    with open(path, "wb") as f:
        f.write(plistlib.dumps(archive, fmt=plistlib.FMT_BINARY))


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("read", "write"):
        print(__doc__, file=sys.stderr)
        sys.exit(64)
    (read if sys.argv[1] == "read" else write)(sys.argv[2])
