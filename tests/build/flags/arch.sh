# shellcheck shell=sh
# Arch Linux's flags (makepkg.conf of pacman 6.1, with its default debug
# and lto options, which add -g and -flto=auto), to source before a build
# in a fresh folder; Arch builds with CMAKE_BUILD_TYPE=None. Without the
# -ffile-prefix-map= of the debug option, which names the package's path.
export CXXFLAGS="-march=x86-64 -mtune=generic -O2 -pipe -fno-plt -fexceptions -Wp,-D_FORTIFY_SOURCE=3 -Wformat -Werror=format-security -fstack-clash-protection -fcf-protection -fno-omit-frame-pointer -mno-omit-leaf-frame-pointer -Wp,-D_GLIBCXX_ASSERTIONS -g -flto=auto"
export LDFLAGS="-Wl,-O1 -Wl,--sort-common -Wl,--as-needed -Wl,-z,relro -Wl,-z,now -Wl,-z,pack-relative-relocs -flto=auto"
