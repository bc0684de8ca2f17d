# Installation of the three programs, the definitions file, the LaTeX style
# and the manual pages, and the Debian package built from the same rules.
#
#   cmake --install build --prefix P     P/bin, P/share/vellum, P/share/man/man1,
#                                        and the style in P/share/texmf (or, for a
#                                        direct install into /usr or /usr/local, in
#                                        the TEXMFLOCAL tree that kpsewhich names)
#   cpack -G DEB   (in the build dir)    vellum_<version>_<arch>.deb
#
# The installed vellum must find the installed definitions file with no option
# and no environment, so the install step runs the installed program's own -d!
# with the final path and puts the patched copy in its place.  Under DESTDIR
# staging the path patched in is the final one, without DESTDIR.  Checked by
# tests/install/install_check.sh and tests/install/deb_check.sh.

include(GNUInstallDirs)

set(VELLUM_DEFS_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/share/vellumdef")
set(VELLUM_STYLE_SOURCE "${CMAKE_CURRENT_SOURCE_DIR}/tex/vellum.sty")
# Relative to the prefix; the texmf tree is also what the Debian package uses,
# since Debian's kpathsea searches /usr/share/texmf through its ls-R.
set(VELLUM_DEFS_DIR "${CMAKE_INSTALL_DATADIR}/vellum")
set(VELLUM_TEXMF_DIR "${CMAKE_INSTALL_DATADIR}/texmf")
set(VELLUM_STYLE_SUBDIR "tex/latex/vellum")

install(TARGETS vellum exprtest verbconv vellumtex RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# The definitions file and the style come from other parts of the tree; a
# checkout without them still installs the programs.
install(FILES "${VELLUM_DEFS_SOURCE}" DESTINATION "${VELLUM_DEFS_DIR}" OPTIONAL)

# Manual pages and the changelog are installed compressed, as Debian's
# policy asks (gzip -n: no name or time stamp, so the bytes do not change
# from build to build).
file(GLOB VELLUM_MAN_PAGES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/man/*.1")
set(_vellum_gz "")
foreach(_src ${VELLUM_MAN_PAGES} "${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog")
  get_filename_component(_name "${_src}" NAME)
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/compressed/${_name}.gz")
  add_custom_command(OUTPUT "${_out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/compressed"
    COMMAND sh -c "gzip -9nc \"$1\" > \"$2\"" sh "${_src}" "${_out}"
    DEPENDS "${_src}" VERBATIM)
  list(APPEND _vellum_gz "${_out}")
endforeach()
add_custom_target(vellum_compressed ALL DEPENDS ${_vellum_gz})
list(FILTER _vellum_gz INCLUDE REGEX "[.]1[.]gz$")
install(FILES ${_vellum_gz} DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")

# Shell completion: bash-completion loads completions/NAME when NAME is
# first completed, so the one file is installed under each program's name;
# zsh reads vendor-completions from Debian's fpath.
foreach(_p vellum exprtest verbconv vellumtex)
  install(FILES share/completion/vellum DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
          RENAME "${_p}")
endforeach()
install(FILES share/completion/_vellum DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions")

# /usr/share/doc/vellum: the copyright file, the changelog, the README, the
# documents of docs/ and the gallery's pictures that they show.
file(GLOB VELLUM_DOCS CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/docs/*.md")
file(GLOB VELLUM_GALLERY CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/docs/gallery/*.png")
install(FILES packaging/copyright README.md ${VELLUM_DOCS}
        "${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
install(FILES ${VELLUM_GALLERY} DESTINATION "${CMAKE_INSTALL_DOCDIR}/gallery")

# ---- default definitions path, patched into the installed vellum ----
# Runs after the install(TARGETS) rule above, in the order of this file.
install(CODE "set(VELLUM_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
set(VELLUM_DEFS_DIR \"${VELLUM_DEFS_DIR}\")
set(VELLUM_STAGE \"${CMAKE_CURRENT_BINARY_DIR}/selfpatch-stage\")")
install(CODE [[
# A relative --prefix is taken from the current directory, as the other
# install rules take it; the program must hold an absolute path.
get_filename_component(_vellum_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
get_filename_component(_vellum_final_defs "${VELLUM_DEFS_DIR}/vellumdef" ABSOLUTE
                       BASE_DIR "${_vellum_prefix}")
get_filename_component(_vellum_bin_dir "${VELLUM_BINDIR}" ABSOLUTE BASE_DIR "${_vellum_prefix}")
get_filename_component(_vellum_bin "$ENV{DESTDIR}${_vellum_bin_dir}/vellum" ABSOLUTE)
file(REMOVE_RECURSE "${VELLUM_STAGE}")
file(MAKE_DIRECTORY "${VELLUM_STAGE}")
# VELLUMDEF would change the path in force, which -d! looks for in the file.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env --unset=VELLUMDEF "${_vellum_bin}" -d! "${_vellum_final_defs}"
  WORKING_DIRECTORY "${VELLUM_STAGE}"
  RESULT_VARIABLE _vellum_rc
  ERROR_VARIABLE _vellum_err)
if(NOT _vellum_rc EQUAL 0 OR NOT EXISTS "${VELLUM_STAGE}/vellum.new")
  message(FATAL_ERROR "vellum: storing the default definitions path ${_vellum_final_defs} "
                      "in ${_vellum_bin} failed (${_vellum_rc}): ${_vellum_err}")
endif()
file(RENAME "${VELLUM_STAGE}/vellum.new" "${VELLUM_STAGE}/vellum")
# file(INSTALL) adds DESTDIR itself, so it is given the path without it.
message(STATUS "Default definitions path: ${_vellum_final_defs}")
file(INSTALL "${VELLUM_STAGE}/vellum" DESTINATION "${_vellum_bin_dir}"
     PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                 WORLD_READ WORLD_EXECUTE)
file(REMOVE_RECURSE "${VELLUM_STAGE}")
]])

# ---- the style's manual ----
# vellum.pdf, made from docs/style.md by vellum and pdfLaTeX where TeX is
# installed; texdoc finds it in the TeX tree's doc folder (below).
find_program(VELLUM_PDFLATEX pdflatex)
find_package(Python3 COMPONENTS Interpreter QUIET)
set(VELLUM_MANUAL "${CMAKE_CURRENT_BINARY_DIR}/doc/vellum.pdf")
if(VELLUM_PDFLATEX AND Python3_Interpreter_FOUND)
  file(GLOB _vellum_style_parts CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tex/*")
  add_custom_command(OUTPUT "${VELLUM_MANUAL}"
    COMMAND ${Python3_EXECUTABLE} "${CMAKE_CURRENT_SOURCE_DIR}/docs/manual/make_manual.py"
            --vellum "$<TARGET_FILE:vellum>" --out "${CMAKE_CURRENT_BINARY_DIR}/doc"
            --version "${PROJECT_VERSION}"
    DEPENDS vellum "${CMAKE_CURRENT_SOURCE_DIR}/docs/style.md"
            "${CMAKE_CURRENT_SOURCE_DIR}/docs/manual/make_manual.py"
            "${CMAKE_CURRENT_SOURCE_DIR}/docs/manual/examples.tex"
            "${CMAKE_CURRENT_SOURCE_DIR}/share/vellumdef" ${_vellum_style_parts}
    VERBATIM)
  add_custom_target(vellum_manual ALL DEPENDS "${VELLUM_MANUAL}")
else()
  message(STATUS "vellum: no pdflatex; the style's manual is not made")
endif()

# Debian's registry of documentation (doc-base) lists the manual, under
# the package's name as dh_installdocs names such files.
if(VELLUM_PDFLATEX AND Python3_Interpreter_FOUND)
  install(FILES packaging/vellum-style.doc-base DESTINATION "${CMAKE_INSTALL_DATADIR}/doc-base"
          RENAME vellum.vellum-style)
endif()

# ---- the LaTeX style ----
# A direct install into the system prefix (no DESTDIR) puts the style into
# the local TeX tree that TeX itself names and refreshes that tree's file
# database.  Every other install, and every staged one (packages), keeps it
# under the prefix: P/share/texmf/tex/latex/vellum.
install(CODE "set(VELLUM_STYLE_SOURCE \"${VELLUM_STYLE_SOURCE}\")
set(VELLUM_TEXMF_DIR \"${VELLUM_TEXMF_DIR}\")
set(VELLUM_STYLE_SUBDIR \"${VELLUM_STYLE_SUBDIR}\")
set(VELLUM_MANUAL \"${VELLUM_MANUAL}\")
set(VELLUM_DOCDIR \"${CMAKE_INSTALL_DOCDIR}\")")
install(CODE [[
if(NOT EXISTS "${VELLUM_STYLE_SOURCE}")
  message(STATUS "vellum: no ${VELLUM_STYLE_SOURCE} yet; the style is not installed")
else()
  set(_vellum_texmf "${CMAKE_INSTALL_PREFIX}/${VELLUM_TEXMF_DIR}")
  set(_vellum_refresh "")
  if("$ENV{DESTDIR}" STREQUAL "" AND CMAKE_INSTALL_PREFIX MATCHES "^/usr(/local)?/?$")
    find_program(_vellum_kpsewhich kpsewhich)
    if(_vellum_kpsewhich)
      execute_process(COMMAND "${_vellum_kpsewhich}" -var-value TEXMFLOCAL
                      OUTPUT_VARIABLE _vellum_local OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE _vellum_rc)
      if(_vellum_rc EQUAL 0 AND IS_ABSOLUTE "${_vellum_local}")
        set(_vellum_texmf "${_vellum_local}")
        find_program(_vellum_mktexlsr mktexlsr)
        set(_vellum_refresh "${_vellum_mktexlsr}")
      endif()
    endif()
  endif()
  # The main file and the files of its parts, which it loads from beside it,
  # and the latexmk rule for its listings (found with kpsewhich).
  get_filename_component(_vellum_style_dir "${VELLUM_STYLE_SOURCE}" DIRECTORY)
  file(GLOB _vellum_style_files "${_vellum_style_dir}/vellum.sty"
       "${_vellum_style_dir}/vellum-*.def" "${_vellum_style_dir}/vellum.latexmk")
  file(INSTALL ${_vellum_style_files} DESTINATION "${_vellum_texmf}/${VELLUM_STYLE_SUBDIR}"
       PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # The manual lives with the other documents; the TeX tree's doc folder,
  # where texdoc looks, holds a relative link to it.
  if(EXISTS "${VELLUM_MANUAL}")
    get_filename_component(_vellum_docdir "${VELLUM_DOCDIR}" ABSOLUTE BASE_DIR "${CMAKE_INSTALL_PREFIX}")
    file(INSTALL "${VELLUM_MANUAL}" DESTINATION "${_vellum_docdir}"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    set(_vellum_doclink "${_vellum_texmf}/doc/latex/vellum")
    file(RELATIVE_PATH _vellum_rel "${_vellum_doclink}" "${_vellum_docdir}/vellum.pdf")
    file(MAKE_DIRECTORY "$ENV{DESTDIR}${_vellum_doclink}")
    file(REMOVE "$ENV{DESTDIR}${_vellum_doclink}/vellum.pdf")
    file(CREATE_LINK "${_vellum_rel}" "$ENV{DESTDIR}${_vellum_doclink}/vellum.pdf" SYMBOLIC)
    message(STATUS "Installing: $ENV{DESTDIR}${_vellum_doclink}/vellum.pdf -> ${_vellum_rel}")
  else()
    message(STATUS "vellum: no ${VELLUM_MANUAL}; the style's manual is not installed")
  endif()
  if(_vellum_refresh)
    execute_process(COMMAND "${_vellum_refresh}" "${_vellum_texmf}"
                    OUTPUT_QUIET ERROR_QUIET)
  endif()
endif()
]])

# ---- stripped programs for the package build ----
# The hardened build is the one packages are made from: its installed
# programs lose their symbols and the compiler's notes, as Debian's
# dh_strip leaves them.  Runs after every program above is in place.
if(VELLUM_HARDEN)
  find_program(VELLUM_STRIP NAMES strip)
  install(CODE "set(VELLUM_STRIP \"${VELLUM_STRIP}\")
set(VELLUM_BINDIR \"${CMAKE_INSTALL_BINDIR}\")")
  install(CODE [[
get_filename_component(_vellum_prefix "${CMAKE_INSTALL_PREFIX}" ABSOLUTE)
foreach(_p vellum exprtest verbconv vellumtex)
  set(_f "$ENV{DESTDIR}${_vellum_prefix}/${VELLUM_BINDIR}/${_p}")
  if(EXISTS "${_f}" AND VELLUM_STRIP)
    execute_process(COMMAND "${VELLUM_STRIP}" --remove-section=.comment
                            --remove-section=.note --strip-unneeded "${_f}"
                    RESULT_VARIABLE _rc)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "vellum: strip ${_f} failed")
    endif()
  endif()
endforeach()
]])
endif()

# ---- Debian package ----
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "vellum")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vellum maintainers")
set(CPACK_PACKAGE_CONTACT "Vellum maintainers <maintainers@vellum.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "typesets program source code with LaTeX")
set(CPACK_PACKAGE_DESCRIPTION [[vellum turns program source in any language that its definitions file
describes into LaTeX: keywords in bold, comments and strings set apart, the
alignment kept, an index entry for every procedure.  It also formats code
embedded in LaTeX documents.  exprtest tries out the patterns of the
definitions file; verbconv turns verbatim environments into embedded code.]])
# Paths patched into the program are final paths: the package is staged
# with DESTDIR under its real prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX "/usr")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_DEBIAN_PACKAGE_NAME "vellum")
set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "tex")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
find_program(VELLUM_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VELLUM_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libstdc++6 (>= 11), libgcc-s1 (>= 3.0)")
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "texlive-latex-base")

# The style is found by kpathsea through the tree's ls-R, which only
# mktexlsr brings up to date; TeX may be absent, so both scripts ask first.
set(_vellum_deb_dir "${CMAKE_CURRENT_BINARY_DIR}/debian-scripts")
set(_vellum_refresh_texmf [[#!/bin/sh
set -e
if command -v mktexlsr >/dev/null 2>&1 && [ -d /usr/share/texmf ]; then
    mktexlsr /usr/share/texmf >/dev/null 2>&1 || true
fi
exit 0
]])
file(WRITE "${_vellum_deb_dir}/postinst" "${_vellum_refresh_texmf}")
file(WRITE "${_vellum_deb_dir}/postrm" "${_vellum_refresh_texmf}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${_vellum_deb_dir}/postinst;${_vellum_deb_dir}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package build strips its programs itself (see above).
set(CPACK_STRIP_FILES OFF)

include(CPack)
