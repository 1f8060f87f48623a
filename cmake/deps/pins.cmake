# The pinned dependencies of librectifier.so built from source, and the Abseil
# libraries it links.

set(rectifier_jpeg_version 2.1.5)
set(rectifier_jpeg_file libjpeg-turbo_${rectifier_jpeg_version}.orig.tar.gz)
set(rectifier_jpeg_url
    https://github.com/libjpeg-turbo/libjpeg-turbo/archive/refs/tags/${rectifier_jpeg_version}.tar.gz)
set(rectifier_jpeg_sha256 254f3642b04e309fee775123133c6464181addc150499561020312ec61c1bf7c)

# The same tag of Abseil is published as two different gzip streams: the
# distribution's source tarball (verified here) and the release archive.
set(rectifier_absl_version 20220623.1)
set(rectifier_absl_file abseil_${rectifier_absl_version}.orig.tar.gz)
set(rectifier_absl_url
    https://github.com/abseil/abseil-cpp/archive/refs/tags/${rectifier_absl_version}.tar.gz)
set(rectifier_absl_sha256
    abfe2897f3a30edaa74bc34365afe3c2a3cd012091a97dc7e008f7016adcd5fe
    91ac87d30cc6d79f9ab974c51874a704de9c2647c40f6932597329a282217ba8)
set(rectifier_absl_libraries status strings str_format log_severity)

# libexif as the distribution ships it: the release tarball and the
# distribution's security patches.
set(rectifier_exif_version 0.6.24)
set(rectifier_exif_file libexif_${rectifier_exif_version}.orig.tar.gz)
set(rectifier_exif_url
    https://github.com/libexif/libexif/archive/refs/tags/libexif-0_6_24-release.tar.gz)
set(rectifier_exif_sha256 d3fb7c47829ec4d2def39aa38f4c35a0891763448a05dbf216a329a12bf198f9)
set(rectifier_exif_patches_file libexif_${rectifier_exif_version}-1+deb12u1.debian.tar.xz)
set(rectifier_exif_patches_url
    https://deb.debian.org/debian-security/pool/updates/main/libe/libexif/${rectifier_exif_patches_file})
set(rectifier_exif_patches_sha256 ddf8224fe0d54ab840e2f85f4e0a219103079b043ec59ca6f900d7476927e613)
