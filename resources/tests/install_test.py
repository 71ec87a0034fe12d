#!/usr/bin/env python3
"""The installation and the uninstall script together.

install_test.py CMAKE BUILD SCRIPT WORK: installs BUILD into WORK/root (DESTDIR, prefix /usr/local),
checks the installed files against the list in the installed script's header both ways (the
installed script is SCRIPT with the prefix written in), validates the menu entries, the snapshot
file type and the driver simulation's service, runs the installed programs from there (which must
take their resources from the installed tree, not from the source tree), then runs the installed
script with --root and checks that it removes all of it, the caches made of it included, and
nothing beside it; that it takes no --root with rights granted for it, nor a root with a symbolic
link planted below it; installs to a second prefix, with a blank, and removes that too; and refuses a
prefix with a quote, a '$' or a tab before it writes anything."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

cmake, build, script, work = sys.argv[1], Path(sys.argv[2]), Path(sys.argv[3]), Path(sys.argv[4])
root = work / "root"
prefix = root / "usr/local"
failures = []


def fail(what):
    failures.append(what)
    print("FAIL:", what)


def run(args, env=None, expect=0, cwd=None):
    result = subprocess.run([str(a) for a in args], env=env, cwd=cwd, capture_output=True, text=True, timeout=120)
    if expect is not None and result.returncode != expect:
        fail(f"{' '.join(map(str, args))} ended with {result.returncode}, not {expect}:\n"
             f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
    return result


def files_under(folder):
    return {p.relative_to(folder).as_posix() for p in folder.rglob("*") if not p.is_dir() or p.is_symlink()}


def expand(word):
    """Brace expansion of one word: a{b,c}d{e,f} -> abde abdf acde acdf."""
    match = re.search(r"\{([^{}]*)\}", word)
    if not match:
        return [word]
    return [w for choice in match.group(1).split(",")
            for w in expand(word[:match.start()] + choice + word[match.end():])]


def script_prefix(path):
    """The prefix an installed script carries: its line prefix='...'."""
    match = re.search(r"^prefix='([^']*)'$", path.read_text(), re.MULTILINE)
    return match.group(1) if match else None


def header_entries(path):
    """The paths a script's header names: files, and folders (a trailing '/') removed whole."""
    lines = []
    for line in path.read_text().splitlines()[1:]:
        if not line.startswith("#") or line.startswith("# Usage:"):
            break
        lines.append(line[1:])
    # A blank of the prefix is held apart from the blanks between the header's words.
    prefix_word = script_prefix(path).replace(" ", "\0")
    text = re.sub(r"([{,])\s+", r"\1", "\n".join(lines)).replace("<root><prefix>", "<root>" + prefix_word)
    return [entry.replace("\0", " ") for word in re.findall(r"<root>/(\S+)", text) for entry in expand(word)]


def check_installed(installed, entries):
    """The installation holds exactly what the script's header names."""
    named = lambda f: any(f == e or (e.endswith("/") and f.startswith(e)) for e in entries)
    for f in sorted(installed):
        if not named(f):
            fail(f"installed, but the uninstall script does not name it: {f}")
    for e in entries:
        if not any(f == e or (e.endswith("/") and f.startswith(e)) for f in installed):
            fail(f"the uninstall script names {e}, which is not installed")


def installed_script(prefix_path, prefix_text, keep_as):
    """The installed script, carrying its prefix and otherwise SCRIPT as it is, kept at `keep_as`
    (the script removes its own folder)."""
    path = prefix_path / "share/zelmar/FacetChoraleUnInstall.sh"
    if not path.is_file():
        fail(f"not installed: {path}")
        return script
    if script_prefix(path) != prefix_text:
        fail(f"the script installed to {prefix_text} carries the prefix {script_prefix(path)}")
    expected = script.read_text().replace("\nprefix='/usr/local'\n", f"\nprefix='{prefix_text}'\n")
    if path.read_text() != expected:
        fail(f"the installed script differs from {script} beyond its prefix")
    if not os.access(path, os.X_OK):
        fail(f"the installed script cannot be run: {path}")
    shutil.copy(path, keep_as)
    return keep_as


shutil.rmtree(work, ignore_errors=True)
home = work / "home"
for folder in ("config", "data", "run"):
    (home / folder).mkdir(parents=True)
os.chmod(home / "run", 0o700)
# The environment of a user of the installed programs: nothing of the build or source tree.
user_env = {
    "PATH": f"{prefix / 'bin'}:/usr/bin:/bin", "HOME": str(home), "XDG_CONFIG_HOME": str(home / "config"),
    "XDG_DATA_HOME": str(home / "data"), "XDG_RUNTIME_DIR": str(home / "run"),
    "XDG_DATA_DIRS": f"{prefix / 'share'}:/usr/share", "QT_QPA_PLATFORM": "offscreen",
}
# The cache makers warn of a folder outside the data folders.
tools_env = dict(os.environ, XDG_DATA_DIRS=user_env["XDG_DATA_DIRS"])
for passed in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
    if passed in os.environ:
        user_env[passed] = os.environ[passed]

# 1. The installation holds exactly what the installed script's header names.
run([cmake, "--install", build, "--prefix", "/usr/local"], env=dict(os.environ, DESTDIR=str(root)))
installed = files_under(root)
uninstall = installed_script(prefix, "/usr/local", work / "uninstall-usr-local.sh")
check_installed(installed, header_entries(uninstall))
for needed in ("share/zelmar/FacetChoraleUnInstall.sh", "share/zelmar/resources/control/HoverHelpDoc.xml",
               "share/zelmar/resources/interfaces/FirmwareUpdaterWindow.json",
               "share/zelmar/resources/updater/FacetsUpdateVersionInfo.plist"):
    if not (prefix / needed).is_file():
        fail(f"not installed: usr/local/{needed}")


def check_service(unit, bin_folder, staged_bin):
    """The driver simulation's service starts the installed program, closed off from the rest of
    the system, and systemd finds nothing wrong in it (`verify` needs the program where the unit
    says: a copy of the unit names it in the staged tree)."""
    text = unit.read_text()
    if f'ExecStart="{bin_folder}/zelmar-driver-sim" ' not in text:
        fail(f"{unit} does not start {bin_folder}/zelmar-driver-sim:\n{text}")
    for option in ("ProtectSystem=strict", "ProtectHome=yes", "PrivateTmp=yes", "NoNewPrivileges=yes",
                   "CapabilityBoundingSet=\n"):
        if option not in text:
            fail(f"{unit} lacks {option.strip()}")
    staged = work / unit.name
    staged.write_text(text.replace(f'ExecStart="{bin_folder}/', f'ExecStart="{staged_bin}/'))
    verified = run(["systemd-analyze", "verify", "--man=no", "--generators=no", staged])
    if verified.stdout.strip() or verified.stderr.strip():
        fail(f"systemd-analyze verify {unit.name}:\n{verified.stdout}{verified.stderr}")
    staged.unlink()


check_service(root / "etc/systemd/system/zelmar-driver-sim.service", "/usr/local/bin", prefix / "bin")

# 2. The menu entries and the file type are valid, and the desktop opens a snapshot file with
# Zelmar Control once the caches are made, as an installation into the system makes them.
for entry in sorted(root.glob("usr/local/share/applications/*.desktop")) + sorted(root.glob("etc/xdg/autostart/*")):
    run(["desktop-file-validate", entry])
mime_db = run(["update-mime-database", prefix / "share/mime"], env=tools_env)
if mime_db.stderr.strip():
    fail(f"update-mime-database: {mime_db.stderr}")
run(["update-desktop-database", prefix / "share/applications"])
snapshot = work / "Monitoring.zmr"
shutil.copy(prefix / "share/zelmar/resources/control/SnapshotTemplates/FacetA/Monitoring.zmr", snapshot)
for query, answer in ((["filetype", snapshot], "application/x-zelmar-snapshot"),
                      (["default", "application/x-zelmar-snapshot"], "zelmar-control.desktop")):
    got = run(["xdg-mime", "query"] + query, env=user_env).stdout.strip()
    if got != answer:
        fail(f"xdg-mime query {query[0]} gives '{got}', not '{answer}'")

# 3. The installed programs work from the installed tree alone.
out = work / "out"
run(["zelmar-control", "--snapshot", out / "control", "--emulate", "FacetC"], env=user_env, cwd=work)
run(["facet-helper", "--snapshot", out / "helper", "--emulate", "FacetA+FacetB"], env=user_env, cwd=work)
for png in ("control/PrimaryWindow.png", "control/HoverHelp.png", "helper/FirmwareDialog.png"):
    if not (out / png).is_file():
        fail(f"not written: {png}")
listing = run(["zelmar-firmware-updater", "--cli", "--emulate", "FacetC"], env=user_env, cwd=work).stdout
if "FacetC" not in listing.replace(" ", ""):
    fail(f"zelmar-firmware-updater --cli lists no Facet C:\n{listing}")
# Without the installed resources they fail, though the source tree still has them: they do not
# look there.
resources = prefix / "share/zelmar/resources"
resources.rename(work / "resources-away")
if run(["zelmar-firmware-updater", "--cli", "--emulate", "FacetC"], env=user_env, cwd=work, expect=None).returncode == 0:
    fail("zelmar-firmware-updater --cli works without the installed resources")
(work / "resources-away").rename(resources)

# 4. The uninstall script removes all of it and the caches made of it, and nothing of other
# programs beside it: first with another program's file type and menu entry there (the caches are
# made again without ours), then without them (the caches go).
others = {
    "usr/local/bin/other-tool": "#!/bin/sh\n",
    "usr/local/share/zelmarish/keep.txt": "keep\n",
    "usr/local/share/icons/hicolor/48x48/apps/other.png": "png\n",
    "etc/xdg/autostart/other.desktop": "[Desktop Entry]\nType=Application\nName=Other\nExec=other-tool\n",
    "etc/systemd/system/other.service": "[Service]\nExecStart=/usr/local/bin/other-tool\n",
    "usr/share/polkit-1/actions/other.policy": "<policyconfig/>\n",
}
other_type = {
    "usr/local/share/applications/other.desktop":
        "[Desktop Entry]\nType=Application\nName=Other\nExec=other-tool %f\nMimeType=application/x-other;\n",
    "usr/local/share/mime/packages/other.xml":
        '<?xml version="1.0"?>\n<mime-info xmlns="http://www.freedesktop.org/standards/shared-mime-info">\n'
        '  <mime-type type="application/x-other"><comment>Other</comment><glob pattern="*.other"/></mime-type>\n'
        '</mime-info>\n',
}
for name, text in {**others, **other_type}.items():
    (root / name).parent.mkdir(parents=True, exist_ok=True)
    (root / name).write_text(text)
run(["update-mime-database", prefix / "share/mime"], env=tools_env)
run(["update-desktop-database", prefix / "share/applications"])

# Rights granted for the script (pkexec, sudo) take no root: nothing is removed.
ready = files_under(root)
for granted in ("PKEXEC_UID", "SUDO_UID"):
    refused = run(["sh", uninstall, "--root", root], env=dict(tools_env, **{granted: "1000"}), expect=2)
    if "takes no arguments" not in refused.stderr:
        fail(f"with {granted} set, --root is not refused as it should be: {refused.stderr}")
# A root with symbolic links planted below it, which would lead the removal to a program and a
# settings folder named zelmar elsewhere (stand-ins for a user's): refused, and nothing removed.
elsewhere = work / "elsewhere"
for name in ("bin/zelmar-control", "config/zelmar/settings.plist", "local/bin/zelmar-control",
             "local/share/zelmar/keep.txt"):
    (elsewhere / name).parent.mkdir(parents=True, exist_ok=True)
    (elsewhere / name).write_text("keep\n")
before = files_under(elsewhere)
for case, links in (("usr/local/share and usr/local/bin", {"usr/local/share": "config", "usr/local/bin": "bin"}),
                    ("usr/local", {"usr/local": "local"})):
    trap = work / "trap"
    shutil.rmtree(trap, ignore_errors=True)
    for link, target in links.items():
        (trap / link).parent.mkdir(parents=True, exist_ok=True)
        (trap / link).symlink_to(elsewhere / target)
    refused = run(["sh", uninstall, "--root", trap], env=tools_env, expect=2)
    if "is a symbolic link" not in refused.stderr:
        fail(f"a root with {case} linked elsewhere is not refused as it should be: {refused.stderr}")
    if files_under(elsewhere) != before:
        fail(f"with {case} linked elsewhere, the script removed {sorted(before - files_under(elsewhere))}")
shutil.rmtree(work / "trap")
if files_under(root) != ready:
    fail(f"a refused run removed {sorted(ready - files_under(root))}")

# The root given through a link to it is taken at its real path.
root_link = work / "root-link"
root_link.symlink_to(root)
run(["sh", uninstall, "--root", root_link], env=tools_env)
mime_types = prefix / "share/mime"
if (mime_types / "application/x-zelmar-snapshot.xml").exists() or not (mime_types / "application/x-other.xml").exists():
    fail("the file-type database is not made again without the snapshot type")
cache = (prefix / "share/applications/mimeinfo.cache").read_text()
if "zelmar" in cache or "application/x-other=other.desktop" not in cache:
    fail(f"the menu's file-type cache is not made again without Zelmar Control:\n{cache}")
for name in other_type:
    (root / name).unlink()
run(["sh", uninstall, "--root", root], env=tools_env)
left = files_under(root)
if left != set(others):
    fail(f"left behind: {sorted(left - set(others))}; removed: {sorted(set(others) - left)}")
if (prefix / "share/zelmar").exists():
    fail("usr/local/share/zelmar is left")

# 5. Installed to another prefix, one with a blank, the script, the prompt's action and the
# service name that prefix, and the script removes it all.
root2 = work / "root-opt"
opt = root2 / "opt/my zelmar"
run([cmake, "--install", build, "--prefix", "/opt/my zelmar"], env=dict(os.environ, DESTDIR=str(root2)))
installed2 = files_under(root2)
uninstall2 = installed_script(opt, "/opt/my zelmar", work / "uninstall-opt.sh")
check_installed(installed2, header_entries(uninstall2))
if not any(f.startswith("opt/my zelmar/bin/") for f in installed2) or any(f.startswith("usr/local/") for f in installed2):
    fail(f"not installed to /opt/my zelmar: {sorted(installed2)[:10]}")
policy = (root2 / "usr/share/polkit-1/actions/com.zelmarworks.facetchorale.uninstall.policy").read_text()
if ">/opt/my zelmar/share/zelmar/FacetChoraleUnInstall.sh</annotate>" not in policy:
    fail(f"the polkit action does not name the script installed to /opt/my zelmar:\n{policy}")
check_service(root2 / "etc/systemd/system/zelmar-driver-sim.service", "/opt/my zelmar/bin", opt / "bin")
listing = run(["zelmar-firmware-updater", "--cli", "--emulate", "FacetC"], cwd=work,
              env=dict(user_env, PATH=f"{opt / 'bin'}:/usr/bin:/bin")).stdout
if "FacetC" not in listing.replace(" ", ""):
    fail(f"zelmar-firmware-updater --cli installed to /opt/my zelmar lists no Facet C:\n{listing}")
run(["sh", uninstall2, "--root", root2], env=tools_env)
left = files_under(root2)
if left:
    fail(f"left behind under /opt/zelmar's installation: {sorted(left)}")

# 6. A prefix the installed files cannot name (a quote would end the script's or the service's
# text; systemd runs no program whose path holds a '$' or a tab) is refused before anything is
# written.
for k, bad in enumerate(["/opt/it's", "/opt/a$b", "/opt/a\tb"]):
    root3 = work / f"root-refused-{k}"
    refused = run([cmake, "--install", build, "--prefix", bad], env=dict(os.environ, DESTDIR=str(root3)),
                  expect=None)
    if refused.returncode == 0 or "Cannot install to the prefix" not in refused.stdout + refused.stderr:
        fail(f"the prefix {bad!r} was not refused:\n{refused.stdout[-2000:]}{refused.stderr[-2000:]}")
    if root3.exists() and files_under(root3):
        fail(f"written before the prefix {bad!r} was refused: {sorted(files_under(root3))[:10]}")

if failures:
    sys.exit(f"{len(failures)} failures")
shutil.rmtree(work)
print("installed to two prefixes, run from the installed tree and removed:", len(installed), "and",
      len(installed2), "files")
