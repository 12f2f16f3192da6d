#!/usr/bin/env bash
# Builds appgen for web pages: a folder of static files (index.html, appgen.css,
# appgen.js, appgen.wasm, appgen.data, the manifest appgen.webmanifest with its icon
# appgen-256.png, and the service worker sw.js) to put on any web server. Uses Debian's emscripten
# (scripts/setup.sh installs it); the native build is left alone.
#
#   scripts/web.sh [FOLDER]     the page into FOLDER (default build/web/site)
#
# APPGEN_CRUNCH names an already built screen cruncher (appgen-crunch); without it one
# is built in build/web/host. APPGEN_WEB_WORK is the folder for the build's own files
# (default build/web).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:-$root/build/web/site}")"
work="$(realpath -m "${APPGEN_WEB_WORK:-$root/build/web}")"
# Debian's emscripten runs its tools with the machine's node, which does not look in
# Debian's own module folder by itself.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
command -v emcc >/dev/null || { echo "web.sh: emcc is missing (run scripts/setup.sh)" >&2; exit 1; }
node -e 'require("terser")' 2>/dev/null || { echo "web.sh: terser is missing (run scripts/setup.sh)" >&2; exit 1; }
mkdir -p "$work/gen" "$work/obj" "$out"

# The stored screens are crunched into C++ by the host's own tool.
crunch="${APPGEN_CRUNCH:-}"
if [ -z "$crunch" ]; then
  cmake -S "$root" -B "$work/host" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DAPPGEN_TESTS=OFF -DAPPGEN_BENCHMARKS=OFF >/dev/null
  cmake --build "$work/host" --target crunch -j "$(nproc)" >/dev/null
  crunch="$work/host/tools/crunch/appgen-crunch"
fi
for screen in MainScreen:main ViewerScreen:viewer FormScreen:form ExitScreen:exit; do
  generated="$work/gen/${screen#*:}_screen.cpp"
  "$crunch" embed "${screen%%:*}" "$root/src/screens/art/${screen#*:}.bin" "$generated.new"
  if cmp -s "$generated.new" "$generated"; then rm "$generated.new"; else mv "$generated.new" "$generated"; fi
done

sources=(
  src/pc/{adapter,bios,bios_fonts,clock,cp437,keyboard,keyboard_layout,pc,renderer}.cpp
  src/files/{files,data_lookup}.cpp
  src/display/{console,font_pair,marquee,slide_in,title_picture,video}.cpp
  src/screens/uncrunch.cpp
  src/viewer/{line_list,viewer}.cpp
  src/form/{form,file_name,application_layout}.cpp
  src/main/{program,web_entry}.cpp
  src/hosts/realtime/{pacer,shown_picture,typist}.cpp
  src/hosts/window/{picture,scaler}.cpp
  src/hosts/web/{web_host,page_keys,page_layout,page_touch,screen_reading,text_view}.cpp
  src/hosts/plain/{plain_text,screen_reading}.cpp
)
flags=(-std=c++20 -Os -fexceptions -I"$root/src" -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion -Werror)

# Each source compiled on its own, all cores at once; an object is made anew when it is
# older than its source or than the newest header.
export flags_string="${flags[*]}"
newest_header=$(find "$root/src" -name '*.h' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
export newest_header
jobs=()
objects=()
for source in "${sources[@]}"; do
  objects+=("$work/obj/$(echo "$source" | tr / _).o")
  jobs+=("$root/$source" "${objects[-1]}")
done
for generated in "$work"/gen/*_screen.cpp; do
  objects+=("$work/obj/$(basename "$generated").o")
  jobs+=("$generated" "${objects[-1]}")
done
printf '%s\0%s\0' "${jobs[@]}" | xargs -0 -n 2 -P "$(nproc)" bash -c '
  [ "$1" -nt "$0" ] && [ "$1" -nt "$newest_header" ] && exit 0
  emcc $flags_string -c "$0" -o "$1"'

# The data files go into the program's folder ("/") of the page's file system.
data_args=()
for file in "$root"/data/*; do data_args+=(--preload-file "$file@/$(basename "$file")"); done

# Linked for size (-Oz, the small allocator). Asyncify makes the program's waits returns
# to the browser; the functions that never wait (src/hosts/web/never_waits.txt, its
# comment lines left out) are left as they are.
grep -v '^#' "$root/src/hosts/web/never_waits.txt" > "$work/never_waits.txt"
emcc -Oz -fexceptions "${objects[@]}" -o "$out/appgen.js" -sMALLOC=emmalloc \
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_REMOVE=@"$work/never_waits.txt" \
  -sENVIRONMENT=web -sALLOW_MEMORY_GROWTH=1 \
  -sEXIT_RUNTIME=0 -sEXPORTED_RUNTIME_METHODS=[] -sINCOMING_MODULE_JS_API=[preRun,onRuntimeInitialized,print,printErr] \
  --pre-js "$root/src/hosts/web/page/answers.js" --pre-js "$root/src/hosts/web/page/glue.js" --pre-js "$root/src/hosts/web/page/text_view.js" \
  --pre-js "$root/src/hosts/web/page/input.js" --pre-js "$root/src/hosts/web/page/touch.js" \
  --pre-js "$root/src/hosts/web/page/resume.js" "${data_args[@]}"
# The script's local names shortened by Debian's terser (node-terser); the names the page
# and the program share (Module and the rest at the top level) stay.
node -e '
  const { minify } = require("terser");
  const fs = require("fs");
  const file = process.argv[1];
  minify(fs.readFileSync(file, "utf8"), { ecma: 2020, compress: { passes: 2 }, mangle: true })
    .then((result) => fs.writeFileSync(file, result.code))
    .catch((error) => { console.error("web.sh: terser: " + error.message); process.exit(1); });
' "$out/appgen.js"
cp "$root/src/hosts/web/page/index.html" "$out/"
# The web app manifest and its icon (the package's own) make the page installable.
cp "$root/src/hosts/web/page/appgen.webmanifest" "$out/"
cp "$root/packaging/icons/appgen-256.png" "$out/"
# One style sheet: the page's, the text view's, the offer to carry on, then the fit to the
# screen (fit.css).
cat "$root/src/hosts/web/page/appgen.css" "$root/src/hosts/web/page/text_view.css" \
  "$root/src/hosts/web/page/resume.css" "$root/src/hosts/web/page/fit.css" > "$out/appgen.css"
# The service worker names its cache after this build's files, so that a new build
# replaces what a visitor's browser keeps.
build=$(cd "$out" && cat index.html appgen.css appgen.js appgen.wasm appgen.data appgen.webmanifest appgen-256.png \
        | sha256sum | cut -c1-16)
sed "s/@BUILD@/$build/" "$root/src/hosts/web/page/sw.js" > "$out/sw.js"
echo "web.sh: the page is in $out"
