# shellcheck shell=sh
# Fedora 40's flags for x86_64 (redhat-rpm-config: %{optflags} and
# %{build_ldflags}, as %set_build_flags exports them), to source before a
# build in a fresh folder. Without the compiler driver's settings files
# that it names, which Debian's toolchain lacks: redhat-hardened-cc1 and -ld (-fPIE and -pie, which the
# project gives itself), annobin's plugin and the package notes.
export CXXFLAGS="-O2 -flto=auto -ffat-lto-objects -fexceptions -g -grecord-gcc-switches -pipe -Wall -Werror=format-security -Wp,-U_FORTIFY_SOURCE,-D_FORTIFY_SOURCE=3 -Wp,-D_GLIBCXX_ASSERTIONS -fstack-protector-strong -m64 -march=x86-64 -mtune=generic -fasynchronous-unwind-tables -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer"
export LDFLAGS="-Wl,-z,relro -Wl,--as-needed -Wl,-z,pack-relative-relocs -Wl,-z,now -flto=auto -ffat-lto-objects -Wl,--build-id=sha1"
