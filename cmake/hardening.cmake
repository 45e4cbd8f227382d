# Hardening for every build without a sanitizer (the sanitizers bring their own checks, and
# _FORTIFY_SOURCE gets in AddressSanitizer's way): the flags Debian's packages are built with,
# which lintian looks for in the package's binaries.
#   _FORTIFY_SOURCE=2        checked string and memory functions (needs optimisation)
#   -fstack-protector-strong, -fstack-clash-protection, -fcf-protection
#   -z relro -z now          the relocations read-only and bound at load (bindnow)
# Position-independent executables come from the compiler's defaults and Qt's -fPIC.
option(ZORVIA_HARDENING "Build with the hardening flags of Debian's packages" ON)
if(ZORVIA_HARDENING AND NOT ZORVIA_SANITIZE AND NOT ZORVIA_TSAN)
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>
                        -fstack-protector-strong -fstack-clash-protection -fcf-protection)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
