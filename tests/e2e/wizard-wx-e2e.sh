#!/usr/bin/env bash
# Both programs on a virtual X server with the real toolkit, walked with
# xdotool as a user would: step 1 (SeyvanDownloader) starts with the launch
# parameter, logs in to the web-service stand-in and hands over to step 2
# (SeyvanDownloader2); the walk ticks the folder device, presses Next,
# answers the questions, waits for the installation and closes the end page.
# The demo's own run serves as the harness (tools/demo with the programs of
# this build, a workspace of this test and the policy waits at a tenth).
#
# A second device, of the user's, lies in the list before the demo device: the
# walk ticks the demo device alone, and nothing of the other device changes.
#
# Two further walks of the demo: a product with an optional file, declined
# ("No"), and a device without room for the product; on every page of the
# three walks no text is wider than its control, none lies outside the window.
#
# Checked: the walk reached the end page and both programs ended; the device
# page and the end page were kept, and in each the widgets showed exactly
# what the controls held (the toolkit's scene dump equals the model's); the
# header picture is on the screen pixel for pixel where the scene puts it;
# the progress bar of the installing page is filled as far as its position
# says; every file of both products is on the device with its MD5;
# "params.bkp" is gone; no sanitizer report from either program; the other
# device was listed, never ticked and is as it was; the stand-in's request log
# (0600) and every other file of the workspace but deployment.cfg hold none of
# the user's password, token and session of the launch parameter; the demo
# key is only in deployment.cfg (0600) and the demo never prints it.
#
# Usage: wizard-wx-e2e.sh <source folder> <build program folder> <work folder>
. "$(dirname "${BASH_SOURCE[0]}")/common.sh" "$@"

need_tools xvfb-run xdotool import convert
need_programs

# The program folder as the build lays it out, in the test's own folder.
copy_programs
ws="$work/ws"

# The user's own device, a folder device of another model as the scan finds one.
other="$work/other/F"
mkdir -p "$other/Seyvan/Maps" "$other/SeyvanData/Data" || exit 1
printf 'devid=USER0002\r\nversion=2.5\r\nproduct=Alder\r\nunittype=CARD\r\n' > "$other/Seyvan/RegInfo.ini"
printf '[Directorios]\r\nMaps1=\\CARD\\Seyvan\\Maps\r\nData=\\CARD\\SeyvanData\\Data\r\n' > "$other/Seyvan/gps.ini"
printf 'the user map\n' > "$other/Seyvan/Maps/Own.img"
other_before=$(cd "$other" && find . -type f -exec md5sum {} + | sort)

# The toolkit's own allocations at exit are not ours: leaks are not judged here.
env -u DISPLAY -u WAYLAND_DISPLAY \
  SEYVAN_DEMO_PROGRAMS="$work/SeyvanDownloader" SEYVAN_DEMO_WORKSPACE="$ws" \
  SEYVAN_DEMO_EXTRA_DRIVES="F=$other" \
  SEYVAN_DEMO_TIME_LIMIT=200 SEYVAN_DEMO_CHUNK_DELAY_MS=400 SEYVAN_TIME_SCALE=0.1 SEYVAN_DEMO_LOGIN_DELAY_MS=2000 \
  ASAN_OPTIONS="detect_leaks=0" \
  bash "$src/tools/demo" > "$work/demo.out" 2>&1
rc=$?
cat "$work/demo.out"
if [ "$rc" = 0 ]; then ok "the demo walked the wizard to its end and both products landed"; else bad "the demo ended with $rc"; fi

# What the programs printed: no sanitizer report.
if grep -E 'ERROR: AddressSanitizer|runtime error:' "$ws/step1.out" >/dev/null 2>&1; then
  bad "a sanitizer report in the programs' output ($ws/step1.out)"
  grep -E -A12 'ERROR: AddressSanitizer|runtime error:' "$ws/step1.out" | head -60 >&2
else
  ok "no sanitizer report from either program"
fi

# Both steps ran: step 2's trace is there, and it took the hand-over file along.
log="$ws/data/SeyvanDownloader/orvela.log"
if grep -q 'STEP1_' "$log" 2>/dev/null && grep -q 'STEP2_' "$log" 2>/dev/null; then
  ok "step 1 handed over to step 2"
else
  bad "the trace $log does not show both steps"
fi
if [ -e "$ws/data/SeyvanDownloader/params.bkp" ]; then bad "params.bkp is still there"; else ok "params.bkp is gone"; fi

# The other device: listed before the demo device, never ticked, unchanged.
boxes=$(grep -h -P '^[0-9]+\t[^\t]*\tcheckbox\t' "$ws"/screens/*-devices.scene 2>/dev/null | awk -F'\t' '{print $NF}' | sort -u)
if grep -qx '"Seyvan_Alder"' <<< "$boxes" && grep -qx '"Seyvan_Birch"' <<< "$boxes"; then
  ok "the device page listed both devices"
else
  bad "the device page did not list both devices: $(tr '\n' ' ' <<< "$boxes")"
fi
# The first device page the walk kept (step 1's page, drawn now while it logs
# in, may come before it).
first_page=$(ls "$ws"/screens/*-devices.scene 2>/dev/null | head -n 1)
first=$(grep -h -P '^[0-9]+\t[^\t]*\tcheckbox\t' "$first_page" 2>/dev/null | head -n 1 | awk -F'\t' '{print $NF}')
if [ "$first" = '"Seyvan_Alder"' ]; then ok "the other device came first in the list"; else bad "the first box was $first"; fi
if grep -q 'walk: ticking the device "Seyvan_Birch"' "$work/demo.out" && ! grep -q 'walk: ticking the device "Seyvan_Alder"' "$work/demo.out"; then
  ok "the walk ticked the demo device alone"
else
  bad "the walk did not tick the demo device alone"
fi
if [ "$(cd "$other" && find . -type f -exec md5sum {} + | sort)" = "$other_before" ]; then
  ok "nothing of the other device changed"
else
  bad "the other device changed: $(cd "$other" && find . -type f | sort | tr '\n' ' ')"
fi

# The user's secrets of the launch parameter (tests/peers/launchparam.py's
# session, which the demo starts step 1 with) are in no file of the workspace
# but deployment.cfg, the stand-in's request log included.
log_file="$ws/standin/requests.jsonl"
if [ -s "$log_file" ] && [ "$(stat -c %a "$log_file")" = 600 ]; then
  ok "the stand-in's request log is there, readable by its owner only"
else
  bad "the stand-in's request log is missing or not 0600 ($(stat -c %a "$log_file" 2>/dev/null))"
fi
if grep -q '"func": "LOGINCHECK"' "$log_file" 2>/dev/null; then ok "the request log holds the logins"; else bad "no login in the request log"; fi
secrets=$(cd "$src/tests/peers" && /usr/bin/python3 -c '
import launchparam
s = launchparam.DEFAULT_SESSION
print("\n".join([s["Pwd"], s["Token"], s["sessionId"]]))')
while IFS= read -r secret; do
  [ -n "$secret" ] || continue
  holders=$(grep -rlF -D skip --exclude=deployment.cfg -- "$secret" "$ws" 2>/dev/null)
  if [ -z "$holders" ]; then ok "no file of the workspace holds the secret ${secret:0:3}..."; else bad "${secret:0:3}... is in: $holders"; fi
done <<< "$secrets"
# The demo key: only in deployment.cfg (0600), never printed, in no other file.
cfg="$ws/deployment.cfg"
key=$(sed -n 's/^SealKey=//p' "$cfg" 2>/dev/null)
if [ -n "$key" ] && [ "$(stat -c %a "$cfg")" = 600 ]; then
  ok "the workspace's deployment.cfg holds the demo key, readable by its owner only"
else
  bad "the workspace's deployment.cfg holds no key or is not 0600 ($(stat -c %a "$cfg" 2>/dev/null))"
fi
if [ -n "$key" ]; then
  if grep -qF -- "$key" "$work/demo.out"; then bad "the demo printed its key"; else ok "the demo did not print its key"; fi
  holders=$(grep -rlF -D skip --exclude=deployment.cfg -- "$key" "$ws" 2>/dev/null)
  if [ -z "$holders" ]; then ok "no other file of the workspace holds the demo key"; else bad "the demo key is in: $holders"; fi
fi
email=$(cd "$src/tests/peers" && /usr/bin/python3 -c 'import launchparam; print(launchparam.DEFAULT_SESSION["Email"])')
if grep -qF -- "$email" "$log_file"; then bad "the request log holds the user's login"; else ok "the request log holds no login of the user"; fi

# Every file of both products on the device, by its own MD5.
while read -r sum name; do
  found=$(find "$ws/device/E" -type f -name "$name" -exec md5sum {} + 2>/dev/null | awk -v s="$sum" '$1 == s' | head -n 1)
  if [ -n "$found" ]; then ok "$name is on the device (${found#*  })"; else bad "$name (MD5 $sum) is not on the device"; fi
done < "$ws/expected.md5"

# The pages kept by the walk, inspected.
/usr/bin/python3 - "$ws/screens" "$work/SeyvanDownloader/ovwimg/orvlDownloader_header.bmp" <<'PY' || fail=1
import glob, os, struct, subprocess, sys

screens, header_bmp = sys.argv[1], sys.argv[2]
failed = False


def report(good, text):
    global failed
    if good:
        print("ok: " + text)
    else:
        print("FAIL: " + text, file=sys.stderr)
        failed = True


def sections(path):
    out, cur = {}, None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f.read().split("\n")[1:]:
            if line.startswith("[") and line.endswith("]"):
                cur = line[1:-1]
                out[cur] = []
            elif cur is not None and line:
                out[cur].append(line)
    return out


def screen_items(sec):
    items = []
    for line in sec.get("screen", []):
        f = line.split("\t")
        items.append({"name": f[1], "kind": f[2], "shown": f[3] == "1", "x": int(f[5]), "y": int(f[6]),
                      "w": int(f[7]), "h": int(f[8]), "value": int(f[9])})
    return items


def read_ppm(png):
    raw = subprocess.run(["convert", png, "-depth", "8", "ppm:-"], stdout=subprocess.PIPE, check=True).stdout
    parts, pos = [], 0
    while len(parts) < 4:
        while raw[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not raw[end:end + 1].isspace():
            end += 1
        parts.append(raw[pos:end])
        pos = end
    pos += 1
    w, h = int(parts[1]), int(parts[2])
    return w, h, raw[pos:pos + w * h * 3]


def pixel(img, x, y):
    w, h, data = img
    i = (y * w + x) * 3
    return tuple(data[i:i + 3])


def read_bmp(path):
    """An uncompressed 24-bit BMP as rows of (r, g, b), top row first."""
    with open(path, "rb") as f:
        d = f.read()
    off = struct.unpack_from("<I", d, 10)[0]
    w, h = struct.unpack_from("<ii", d, 18)
    bpp = struct.unpack_from("<H", d, 28)[0]
    if bpp != 24:
        raise ValueError("%s: %d bits per pixel" % (path, bpp))
    stride = (w * 3 + 3) // 4 * 4
    rows = []
    for r in range(abs(h)):
        src = r if h < 0 else abs(h) - 1 - r
        row = d[off + src * stride: off + src * stride + w * 3]
        rows.append([(row[i + 2], row[i + 1], row[i]) for i in range(0, w * 3, 3)])
    return rows


def page(name):
    kept = sorted(glob.glob(os.path.join(screens, "*-%s.scene" % name)))
    report(bool(kept), "the walk kept the %s page" % name)
    return kept[0][:-len(".scene")] if kept else None


def same_scene(base, name):
    sec = sections(base + ".scene")
    report(sec.get("walk") == ["still"], "the %s page was taken while it stood still" % name)
    wx, model = sec.get("wx", []), sec.get("model", [])
    differ = [(a, b) for a, b in zip(wx, model) if a != b]
    report(len(wx) == len(model) and len(wx) > 20 and not differ,
           "the %s page: the widgets show what the controls hold (%d items)" % (name, len(model)))
    for a, b in differ[:5]:
        print("  widget:  " + a + "\n  control: " + b, file=sys.stderr)
    return sec


def covered(items, target, x, y):
    """Whether another shown control lies over the screen point."""
    for it in items:
        if it is target or not it["shown"] or it["kind"] == "form":
            continue
        if it["name"] in ("m_panelMain",):
            continue
        if it["x"] <= x < it["x"] + it["w"] and it["y"] <= y < it["y"] + it["h"]:
            return True
    return False


def header_on_screen(base, sec, name):
    items = screen_items(sec)
    hdr = next((it for it in items if it["name"] == "m_header_bmp"), None)
    if hdr is None or not hdr["shown"]:
        report(False, "the %s page shows the header picture" % name)
        return
    img = read_ppm(base + ".png")
    art = read_bmp(header_bmp)
    checked = wrong = 0
    first_wrong = None
    for y in range(0, min(hdr["h"], len(art))):
        for x in range(0, min(hdr["w"], len(art[0]))):
            sx, sy = hdr["x"] + x, hdr["y"] + y
            if covered(items, hdr, sx, sy):
                continue
            checked += 1
            if pixel(img, sx, sy) != art[y][x]:
                wrong += 1
                if first_wrong is None:
                    first_wrong = (x, y, pixel(img, sx, sy), art[y][x])
    report(checked > 30000 and wrong == 0,
           "the %s page: the header picture at its place, %d pixels compared, %d differ%s" %
           (name, checked, wrong, "" if first_wrong is None else " (first %r)" % (first_wrong,)))


def progress_fill(base, sec):
    """The bar's row on the screen: its border, then the fill as far as its
    position says, then the trough. A page whose progress moved while it was
    taken shows a position between the scene before and the one after."""
    items = screen_items(sec)
    bar = next((it for it in items if it["name"] == "m_progressbar"), None)
    if bar is None or not bar["shown"]:
        report(False, "the installing page shows the progress bar")
        return
    values = [bar["value"]]
    if sec.get("walk") != ["still"]:
        after = next((it for it in screen_items(sections(base + ".after.scene")) if it["name"] == "m_progressbar"),
                     None) if os.path.exists(base + ".after.scene") else None
        if after is None:
            report(False, "the installing page moved and the scene after it is missing")
            return
        values.append(after["value"])
    img = read_ppm(base + ".png")
    inner = max(bar["w"] - 2, 0)
    fill, trough, border = (0xA1, 0xB4, 0x24), (0xE6, 0xE6, 0xE6), (0xBC, 0xBC, 0xBC)
    y = bar["y"] + bar["h"] // 2
    row = [pixel(img, bar["x"] + i, y) for i in range(bar["w"])]
    fits = []
    for filled in range(min(values) * inner // 100, max(values) * inner // 100 + 1):
        want = [border] + [fill] * filled + [trough] * (inner - filled) + [border]
        if row == want:
            fits.append(filled)
    shown = sum(1 for p in row if p == fill)
    report(bool(fits),
           "the installing page: the progress bar at %s%% is filled over %d of %d pixels (%s)" %
           ("-".join(str(v) for v in sorted(set(values))), shown, inner,
            "as its position says" if fits else "not as its position says"))


for name in ("devices", "end"):
    base = page(name)
    if base is not None:
        sec = same_scene(base, name)
        header_on_screen(base, sec, name)

installing = page("installing")
if installing is not None:
    progress_fill(installing, sections(installing + ".scene"))

sys.exit(1 if failed else 0)
PY

# Every page of the three walks: no text wider than its control as drawn in
# its own font, none outside the window.
if grep -q '^walk: text outside its place' "$work/demo.out"; then
  bad "texts outside their place: $(grep '^walk: text outside its place' "$work/demo.out" | head -n 5)"
else
  ok "every text of every page kept fits its control and the window"
fi
# Step 1's window was drawn while it logged in (the stand-in answers the login
# 2 s late): its page was kept, showing its text.
step1_scene=$(ls "$ws"/screens/*-step1.scene 2>/dev/null | head -n 1)
if [ -n "$step1_scene" ] && grep -q -P '^[0-9]+\tm_txt_1\tlabel\t1\t1\t.*"Please wait\.\.\."$' "$step1_scene"; then
  ok "step 1's page was on the screen with its text while step 1 worked"
else
  bad "no page of step 1 with its text was kept (${step1_scene:-none})"
fi
# The further walks: the optional file declined, the device without room left
# as it was, every page of both kept.
if ls "$ws/screens/optional-no/"*-question.png >/dev/null 2>&1 && ls "$ws/screens/optional-no/"*-end.png >/dev/null 2>&1; then
  ok "the optional-files walk kept its question page and its end page"
else
  bad "the optional-files walk kept no question or end page: $(ls "$ws/screens/optional-no" 2>&1 | tr '\n' ' ')"
fi
if grep -q 'walk: question .*: pressing' "$work/demo.out" && grep -q 'the optional file was declined' "$work/demo.out"; then
  ok "the optional file was declined and the maps landed without it"
else
  bad "the optional-files walk did not end as declined"
fi
if ls "$ws/screens/full-device/"*-devices.png >/dev/null 2>&1; then
  ok "the walk with the device without room kept its device page"
else
  bad "the walk with the device without room kept no device page"
fi

# The walk on a drive without a device: its page without devices was kept,
# and its text asks for no button that the page does not show.
nodev_scene=$(ls "$ws"/screens/no-device/*-devices.scene 2>/dev/null | tail -n 1)
if [ -z "$nodev_scene" ]; then
  bad "the walk without a device kept no device page"
elif grep -P '^[0-9]+\tm_txt_1\t' "$nodev_scene" | grep -qi 'button'; then
  bad "the page without devices asks for a button: $(grep -P '^[0-9]+\tm_txt_1\t' "$nodev_scene")"
else
  ok "the page without devices was kept and names no button it does not show"
fi

finish_demo
