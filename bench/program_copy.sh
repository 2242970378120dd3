# Sourced by the bench scripts (from the top of the tree): the program to measure, PLYVANDER_BIN or else
# build/release/plyvander64 (built as needed), copied with the sample settings into a temporary folder,
# $work (removed at exit), so that rebuilding meanwhile changes nothing. The copies are
# $work/plyvander64 and $work/settings.
bin=${PLYVANDER_BIN:-}
if [ -z "$bin" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build build/release -j "${PLYVANDER_JOBS:-4}" --target plyvander_program >/dev/null
  bin=build/release/plyvander64
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$bin" "$work/plyvander64"
cp -r samples/settings "$work/settings"
