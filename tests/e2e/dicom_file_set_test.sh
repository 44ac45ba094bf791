#!/bin/sh
# The real program on a DICOM file-set as a scanner's export holds it, made by DCMTK: three
# images without extension, two of them in a folder, indexed by a DICOMDIR, and one file the
# DICOMDIR does not list. A run that strips no extension but adds one (-i '' -o dcm) must leave
# every file the DICOMDIR lists where it finds it, rename the other, and --undo take it back.
#   dicom_file_set_test.sh PROGRAM
set -eu
program=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_STATE_HOME="$work/state" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
cd "$work"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A 2 x 2 24-bit BMP, which img2dcm takes as it is.
printf 'BM\106\0\0\0\0\0\0\0\066\0\0\0\050\0\0\0\2\0\0\0\2\0\0\0\1\0\030\0\0\0\0\0\020\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >pixel.bmp
printf '\377\0\0\0\377\0\0\0\0\0\0\377\377\377\0\0' >>pixel.bmp
mkdir -p CD/DICOM
for image in IM000001 DICOM/IM000002 DICOM/IM000003; do
  img2dcm -q -i BMP pixel.bmp "CD/$image" -k "PatientID=P1" -k "PatientName=Test^Patient" -k "Modality=OT"
done
(cd CD && dcmmkdir -q +r +I +id . IM000001 DICOM)
echo "not indexed" >CD/NOTES
cp CD/DICOMDIR dicomdir.before
find CD | sort >tree.before

listed() { dcmdump -q +P 0004,1500 "$1" | sed -n 's/.*\[\(.*\)\].*/\1/p' | tr '\\' '/'; }
[ "$(listed CD/DICOMDIR | wc -l)" -eq 3 ] || fail "dcmmkdir did not list the three images"

status=0
"$program" -y -i '' -o dcm CD 2>errors || status=$?
cat errors >&2
[ "$status" -eq 0 ] || fail "exit code $status, not 0"
grep -qx "extchanger: kept 3 files that 'CD/DICOMDIR' lists: renaming them would break it" errors ||
  fail "the kept file-set was not said"
[ -f CD/NOTES.dcm ] || fail "the file the DICOMDIR does not list was not renamed"
cmp -s CD/DICOMDIR dicomdir.before || fail "the DICOMDIR changed"
for file in $(listed CD/DICOMDIR); do
  [ -f "CD/$file" ] || fail "the DICOMDIR lists 'CD/$file', which is gone"
  dcmftest "CD/$file" | grep -q '^yes:' || fail "'CD/$file' is not a DICOM file"
done

"$program" --undo -y || fail "--undo failed"
find CD | sort >tree.after
cmp -s tree.before tree.after || fail "--undo did not give the tree back: $(diff tree.before tree.after)"
echo "every file the DICOMDIR lists is still there; --undo took the rest back"
