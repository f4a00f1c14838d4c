# The ten sound effects bundled with the program: made at build time (resources/CC0Sounds/make-sound.sh,
# sox and FFmpeg) into <build>/share/zephil-studio/CC0Sounds and installed beside the program's other data.
# Defines the target zs_cc0_sounds and ZS_CC0_SOUNDS_BUILD_DIR; included once by the mixer's CMakeLists.
include_guard(GLOBAL)
include(GNUInstallDirs)

find_program(ZS_SOX sox)
find_program(ZS_FFMPEG ffmpeg)
if(NOT ZS_SOX OR NOT ZS_FFMPEG)
    message(FATAL_ERROR "The bundled sound effects need sox and ffmpeg: run scripts/install-deps")
endif()

set(ZS_CC0_SOUND_NAMES pon confirm select click chime question gong error whoosh_up whoosh_down)
set(ZS_CC0_SOUNDS_BUILD_DIR "${PROJECT_BINARY_DIR}/share/zephil-studio/CC0Sounds")
set(_zs_sound_script "${CMAKE_CURRENT_LIST_DIR}/make-sound.sh")

set(_zs_sound_files)
foreach(_name IN LISTS ZS_CC0_SOUND_NAMES)
    set(_out "${ZS_CC0_SOUNDS_BUILD_DIR}/${_name}.m4a")
    add_custom_command(OUTPUT "${_out}"
        COMMAND "${CMAKE_COMMAND}" -E make_directory "${ZS_CC0_SOUNDS_BUILD_DIR}"
        COMMAND sh "${_zs_sound_script}" "${_name}" "${_out}"
        DEPENDS "${_zs_sound_script}"
        COMMENT "Making the sound effect ${_name}.m4a"
        VERBATIM)
    list(APPEND _zs_sound_files "${_out}")
endforeach()
add_custom_target(zs_cc0_sounds ALL DEPENDS ${_zs_sound_files})

install(FILES ${_zs_sound_files} DESTINATION "${CMAKE_INSTALL_DATADIR}/zephil-studio/CC0Sounds")
