#!/usr/bin/env bash
# Checks the layout of what scripts/aar made in a local Maven repository: the
# AAR's entries and nothing else, classes.jar with the library's classes alone
# at Android's class file level, one librectifier.so per ABI of that ABI's
# machine, the consumer rules, the POM and the checksums.
# Usage: aar_check.sh REPO VERSION RULES ABI...
set -euo pipefail
repo=$1 version=$2 rules=$3
shift 3
dir=$repo/com/tessro/mirvane/librectifier/$version
aar=$dir/librectifier-$version.aar
pom=$dir/librectifier-$version.pom
fail() { echo "aar_check: $*" >&2; exit 1; }
[[ -f $aar ]] || fail "no $aar"
[[ -f $pom ]] || fail "no $pom"
[[ -f $repo/com/tessro/mirvane/librectifier/maven-metadata.xml ]] || fail "no maven-metadata.xml"
for f in "$aar" "$pom"; do
  [[ $(sha1sum "$f" | cut -d' ' -f1) == $(cat "$f.sha1") ]] || fail "$f.sha1 does not match"
  [[ $(md5sum "$f" | cut -d' ' -f1) == $(cat "$f.md5") ]] || fail "$f.md5 does not match"
done

expected="AndroidManifest.xml R.txt classes.jar"
for abi in "$@"; do expected+=" jni/$abi/librectifier.so"; done
expected+=" proguard.txt"
actual=$(jar tf "$aar" | grep -v '/$' | sort | tr '\n' ' ' | sed 's/ $//')
expected=$(tr ' ' '\n' <<<"$expected" | sort | tr '\n' ' ' | sed 's/ $//')
[[ $actual == "$expected" ]] || fail "entries '$actual', wanted '$expected'"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
aar_path=$(readlink -f "$aar")
(cd "$work" && jar xf "$aar_path")
cmp -s "$work/proguard.txt" "$rules" || fail "proguard.txt is not the consumer rules"
[[ ! -s $work/R.txt ]] || fail "R.txt is not empty"
grep -q 'package="com.tessro.mirvane.scanner.rectifier"' "$work/AndroidManifest.xml" ||
  fail "manifest without the package"

# Only our package: the desktop stand-ins (PointF, AndroidX) must not ship.
others=$(jar tf "$work/classes.jar" | grep '\.class$' |
         grep -v '^com/tessro/mirvane/scanner/rectifier/[A-Za-z0-9$]*\.class$' || true)
[[ -z $others ]] || fail "classes.jar holds other classes: $others"
listing=$(jar tf "$work/classes.jar")
for cls in DocumentScanner ScanResult QuadDetector Quadrilateral ImageData ImageEnhancement \
           'ImageEnhancement$Method' Line; do
  grep -qxF "com/tessro/mirvane/scanner/rectifier/$cls.class" <<<"$listing" ||
    fail "classes.jar lacks $cls"
done
(cd "$work" && mkdir classes && cd classes && jar xf ../classes.jar)
while IFS= read -r cls; do
  major=$(od -An -j6 -N2 -tu1 "$cls" | awk '{print $1 * 256 + $2}')
  ((major <= 55)) || fail "$cls has class file version $major, above Java 11's 55"
done < <(find "$work/classes" -name '*.class')

for abi in "$@"; do
  case $abi in
    arm64-v8a) machine=AArch64 ;;
    armeabi-v7a) machine=ARM ;;
    x86_64) machine='Advanced Micro Devices X86-64' ;;
    x86) machine='Intel 80386' ;;
  esac
  so=$work/jni/$abi/librectifier.so
  # Whole outputs first: grep -q would end the pipe early under pipefail.
  header=$(readelf -h "$so")
  symbols=$(readelf --dyn-syms -W "$so")
  grep -q "Machine: *$machine" <<<"$header" || fail "jni/$abi/librectifier.so is not $machine"
  grep -q ' JNI_OnLoad$' <<<"$symbols" || fail "jni/$abi/librectifier.so lacks JNI_OnLoad"
done

for tag in "<groupId>com.tessro.mirvane</groupId>" "<artifactId>librectifier</artifactId>" \
           "<version>$version</version>" "<packaging>aar</packaging>"; do
  grep -qF "$tag" "$pom" || fail "the POM lacks $tag"
done
echo "aar_check: $aar: $actual"
