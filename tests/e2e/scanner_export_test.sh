#!/usr/bin/env bash
# The real program on what scanners and PACS export, as a table: each way of giving the files
# their .dcm, on each kind of folder. The DICOM files are real ones: the images DCMTK makes and
# the test files python3-pydicom ships (with and without the preamble, little and big endian,
# implicit VR). Each row checks the names after the run, every line it said, its exit code, and
# that --undo gives the folder back byte for byte.
#   scanner_export_test.sh PROGRAM
set -euo pipefail
program=$1
samples=/usr/lib/python3/dist-packages/pydicom/data/test_files
if [ ! -f "$samples/CT_small.dcm" ]; then
  echo "python3-pydicom's test files are not installed: not tested"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME" "$work/made"
cd "$work"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A 2 x 2 24-bit BMP, which img2dcm takes as it is.
printf 'BM\106\0\0\0\0\0\0\0\066\0\0\0\050\0\0\0\2\0\0\0\2\0\0\0\1\0\030\0\0\0\0\0\020\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0' >made/pixel.bmp
printf '\377\0\0\0\377\0\0\0\0\0\0\377\377\377\0\0' >>made/pixel.bmp
image() { img2dcm -q -i BMP made/pixel.bmp "$1" -k "PatientID=P1" -k "PatientName=Test^Patient" -k "Modality=OT"; }
# A data set written without the preamble and the meta information, in implicit VR, as older
# scanners wrote them.
dcmconv -q -F +ti "$samples/MR_small.dcm" made/implicit-without-preamble

# The folders, each made afresh in the folder given.
fixture() {  # NAME FOLDER
  local name=$1 at=$2
  mkdir -p "$at"
  case $name in
    file-set)  # a DICOMDIR listing three images; a DICOM image and a note it does not list
      mkdir -p "$at/CD/DICOM"
      for file in IM000001 DICOM/IM000002 DICOM/IM000003 LOOSE; do image "$at/CD/$file"; done
      (cd "$at/CD" && dcmmkdir -q +r +I +id . IM000001 DICOM)
      echo "not indexed" >"$at/CD/NOTES"
      ;;
    analyze)  # a DICOM image named .img beside an Analyze pair
      mkdir -p "$at/A"
      cp "$samples/CT_small.dcm" "$at/A/ge_scan.img"
      { printf '\134\001\000\000'; head -c 344 /dev/zero; } >"$at/A/brain.hdr"
      head -c 4096 /dev/zero >"$at/A/brain.img"
      ;;
    uid)  # files named after their UIDs, without the preamble, and a read-me
      mkdir -p "$at/U"
      cp "$samples/ExplVR_LitEndNoMeta.dcm" "$at/U/1.2.840.113619.2.1234567890.123"
      cp "$samples/ExplVR_BigEndNoMeta.dcm" "$at/U/1.2.840.113619.2.1234567890.124"
      cp made/implicit-without-preamble "$at/U/1.2.840.113619.2.1234567890.125"
      cp "$samples/rtplan.dcm" "$at/U/1.2.840.113619.2.1234567890.126.dcm"
      echo "exported by a PACS" >"$at/U/README"
      ;;
    ima)  # a Siemens export: big endian and implicit VR, one with .dcm already, and a raw image
      mkdir -p "$at/I"
      cp "$samples/MR_small_bigendian.dcm" "$at/I/IM0001.IMA"
      cp "$samples/MR_small_implicit.dcm" "$at/I/IM0002.IMA"
      cp "$samples/MR_small.dcm" "$at/I/IM0003.IMA.dcm"
      head -c 4096 /dev/zero >"$at/I/scout.img"
      ;;
    damaged)  # a DICOMDIR cut short: every file below it keeps its name
      mkdir -p "$at/D"
      image "$at/D/IM000001"
      (cd "$at/D" && dcmmkdir -q +r +I +id . IM000001)
      head -c 300 "$at/D/DICOMDIR" >"$at/D/DICOMDIR.cut" && mv "$at/D/DICOMDIR.cut" "$at/D/DICOMDIR"
      echo "not indexed" >"$at/D/NOTES"
      ;;
    lower-case)  # a CD as Linux shows it: every name in lower case, the DICOMDIR's too
      mkdir -p "$at/cd/DICOM"
      image "$at/cd/IM000001"
      image "$at/cd/DICOM/IM000002"
      (cd "$at/cd" && dcmmkdir -q +r +I +id . IM000001 DICOM)
      (cd "$at/cd" && mv DICOM/IM000002 DICOM/im000002 && mv DICOM dicom && mv IM000001 im000001 &&
        mv DICOMDIR dicomdir)
      echo "not indexed" >"$at/cd/notes"
      ;;
  esac
}

# The ways to give the files their .dcm.
options_of() {  # LABEL: sets the array `options`
  case $1 in
    no-extension) options=(-i '' -o dcm) ;;
    only-dicom) options=(--only=dicom -i img -o dcm) ;;
    append-every) options=(--append -i '*' -o dcm) ;;
    scanner) options=(--only=dicom --append -i '*' -o dcm) ;;
    every) options=(-i '*' -o dcm) ;;
  esac
}

# The folder's files with their contents' checksums: what --undo must give back.
snapshot() { (cd "$1" && find . -type f -exec md5sum {} + | sort -k 2); }
names() { (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'); }

# One row: OPTIONS FIXTURE EXIT_CODE NAMES_AFTER SAID... NAMES_AFTER lists every file, sorted,
# by spaces; alternatives (where two files race for one name) are split by "|". Each SAID is an
# extended regular expression for one whole line of what the run wrote, in any order.
row() {
  local label=$1 name=$2 expected_code=$3 expected_names=$4
  shift 4
  local at="$work/rows/$label-$name" code=0 line
  export XDG_STATE_HOME="$at.state"
  fixture "$name" "$at"
  snapshot "$at" >"$at.before"
  options_of "$label"
  local dir
  dir=$(cd "$at" && ls)
  (cd "$at" && "$program" -y "${options[@]}" "$dir" >"$at.said" 2>&1) || code=$?
  local where="${options[*]} on $name"
  [ "$code" -eq "$expected_code" ] || fail "$where: exit code $code, not $expected_code"
  local got
  got=$(names "$at")
  local matched=no alternative
  IFS='|' read -ra alternatives <<<"$expected_names"
  for alternative in "${alternatives[@]}"; do [ "$got" = "$alternative" ] && matched=yes; done
  [ "$matched" = yes ] || fail "$where: the files are '$got', not '$expected_names'"
  local said_lines
  said_lines=$(grep -c '' "$at.said" || true)
  [ "$said_lines" -eq $# ] || fail "$where: said $said_lines lines, not $#: $(cat "$at.said")"
  for line in "$@"; do
    grep -qxE -- "$line" "$at.said" || fail "$where: did not say '$line': $(cat "$at.said")"
  done
  (cd "$at" && "$program" --undo -y >"$at.undone" 2>&1) || fail "$where: --undo failed: $(cat "$at.undone")"
  snapshot "$at" >"$at.after"
  cmp -s "$at.before" "$at.after" || fail "$where: --undo did not give it back: $(diff "$at.before" "$at.after")"
}

kept_set="extchanger: kept 3 files that 'CD/DICOMDIR' lists: renaming them would break it"
kept_lower="extchanger: kept 2 files that 'cd/dicomdir' lists: renaming them would break it"
damaged="extchanger: kept the files below 'D': its DICOMDIR cannot be read \(.+\)"
left_1="extchanger: left 1 file that is not DICOM"
left_2="extchanger: left 2 files that are not DICOM"
no_extension_files="Unable to find any files with the extension "
no_img="Unable to find any DICOM files with the extension .IMG"
no_more="Unable to find any files whose names do not end with .dcm"
no_more_dicom="Unable to find any DICOM files whose names do not end with .dcm"
taken="extchanger: cannot rename '.+' to '.+': File exists"
fileset_names="CD/DICOM/IM000002 CD/DICOM/IM000003 CD/DICOMDIR CD/IM000001"
lower_names="cd/dicom/im000002 cd/dicomdir cd/im000001"
uid=1.2.840.113619.2.1234567890

# The files a DICOMDIR lists keep their names under every rule that takes names without an
# extension; --only=dicom with -i img takes none of them.
row no-extension file-set 0 "$fileset_names CD/LOOSE.dcm CD/NOTES.dcm" "$kept_set"
row only-dicom file-set 0 "$fileset_names CD/LOOSE CD/NOTES" "$no_img"
row append-every file-set 0 "$fileset_names CD/LOOSE.dcm CD/NOTES.dcm" "$kept_set"
row scanner file-set 0 "$fileset_names CD/LOOSE.dcm CD/NOTES" "$kept_set" "$left_1"
row every file-set 0 "$fileset_names CD/LOOSE.dcm CD/NOTES.dcm" "$kept_set"

# The Analyze pair stays a pair only where the content decides.
row no-extension analyze 0 "A/brain.hdr A/brain.img A/ge_scan.img" "$no_extension_files"
row only-dicom analyze 0 "A/brain.hdr A/brain.img A/ge_scan.dcm" "$left_1"
row append-every analyze 0 "A/brain.hdr.dcm A/brain.img.dcm A/ge_scan.img.dcm"
row scanner analyze 0 "A/brain.hdr A/brain.img A/ge_scan.img.dcm" "$left_2"
row every analyze 1 "A/brain.dcm A/brain.img A/ge_scan.dcm|A/brain.dcm A/brain.hdr A/ge_scan.dcm" \
  "$taken"

# A UID's last number is no extension: only --append keeps it.
row no-extension uid 0 "U/$uid.123 U/$uid.124 U/$uid.125 U/$uid.126.dcm U/README.dcm"
row only-dicom uid 0 "U/$uid.123 U/$uid.124 U/$uid.125 U/$uid.126.dcm U/README" "$no_img"
row append-every uid 0 "U/$uid.123.dcm U/$uid.124.dcm U/$uid.125.dcm U/$uid.126.dcm U/README.dcm"
row scanner uid 0 "U/$uid.123.dcm U/$uid.124.dcm U/$uid.125.dcm U/$uid.126.dcm U/README" "$left_1"
row every uid 1 "U/$uid.124 U/$uid.125 U/$uid.126.dcm U/$uid.dcm U/README.dcm|U/$uid.123 U/$uid.125 U/$uid.126.dcm U/$uid.dcm U/README.dcm|U/$uid.123 U/$uid.124 U/$uid.126.dcm U/$uid.dcm U/README.dcm" \
  "$taken" "$taken"

# .IMA: appended once, never twice.
row no-extension ima 0 "I/IM0001.IMA I/IM0002.IMA I/IM0003.IMA.dcm I/scout.img" "$no_extension_files"
row only-dicom ima 0 "I/IM0001.IMA I/IM0002.IMA I/IM0003.IMA.dcm I/scout.img" "$no_img" "$left_1"
row append-every ima 0 "I/IM0001.IMA.dcm I/IM0002.IMA.dcm I/IM0003.IMA.dcm I/scout.img.dcm"
row scanner ima 0 "I/IM0001.IMA.dcm I/IM0002.IMA.dcm I/IM0003.IMA.dcm I/scout.img" "$left_1"
row every ima 0 "I/IM0001.dcm I/IM0002.dcm I/IM0003.IMA.dcm I/scout.dcm"

# A DICOMDIR that cannot be read keeps every file below it, and is a failure.
row no-extension damaged 1 "D/DICOMDIR D/IM000001 D/NOTES" "$damaged" "$no_extension_files"
row only-dicom damaged 0 "D/DICOMDIR D/IM000001 D/NOTES" "$no_img"
row append-every damaged 1 "D/DICOMDIR D/IM000001 D/NOTES" "$damaged" "$no_more"
row scanner damaged 1 "D/DICOMDIR D/IM000001 D/NOTES" "$damaged" "$no_more_dicom"
row every damaged 1 "D/DICOMDIR D/IM000001 D/NOTES" "$damaged" "Unable to find any files"

# A DICOMDIR spelt in lower case, as a CD mounted on Linux shows it, is read all the same.
row no-extension lower-case 0 "$lower_names cd/notes.dcm" "$kept_lower"
row only-dicom lower-case 0 "$lower_names cd/notes" "$no_img"
row append-every lower-case 0 "$lower_names cd/notes.dcm" "$kept_lower"
row scanner lower-case 0 "$lower_names cd/notes" "$kept_lower" "$left_1" "$no_more_dicom"
row every lower-case 0 "$lower_names cd/notes.dcm" "$kept_lower"

# The dry run lists each file it would leave, beside the renames, and renames nothing.
export XDG_STATE_HOME="$work/dry.state"
fixture analyze "$work/dry"
(cd "$work/dry" && "$program" -n --only=dicom --append -i '*' -o dcm A >../dry.out 2>../dry.err) ||
  fail "the dry run failed: $(cat dry.err)"
LC_ALL=C sort dry.out >dry.sorted
printf '%s\n' "would leave 'A/brain.hdr': not DICOM" "would leave 'A/brain.img': not DICOM" \
  "would rename 'A/ge_scan.img' -> 'A/ge_scan.img.dcm'" >dry.expected
cmp -s dry.sorted dry.expected || fail "the dry run listed: $(cat dry.out)"
[ "$(cat dry.err)" = "$left_2" ] || fail "the dry run said: $(cat dry.err)"
[ "$(names "$work/dry")" = "A/brain.hdr A/brain.img A/ge_scan.img" ] || fail "the dry run renamed"

# A file that cannot be read is a failure, named; the others go on.
if [ "$(id -u)" -ne 0 ]; then
  export XDG_STATE_HOME="$work/unread.state"
  fixture ima "$work/unread"
  chmod 000 "$work/unread/I/IM0002.IMA"
  code=0
  (cd "$work/unread" && "$program" -y --only=dicom --append -i '*' -o dcm I >../unread.said 2>&1) || code=$?
  [ "$code" -eq 1 ] || fail "an unreadable file: exit code $code, not 1"
  grep -qx "extchanger: cannot read 'I/IM0002.IMA': Permission denied" unread.said ||
    fail "an unreadable file was not said: $(cat unread.said)"
  [ -f "$work/unread/I/IM0001.IMA.dcm" ] || fail "an unreadable file stopped the others"
  chmod 644 "$work/unread/I/IM0002.IMA"
fi

[ "$failures" -eq 0 ] || exit 1
echo "every row renamed what it should, said what it should and was taken back"
