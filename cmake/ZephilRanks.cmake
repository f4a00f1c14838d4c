# Ranks: every library and program of the build has a place in the building order, and links only what
# is below it. A subsystem's engine library has the subsystem's rank; its views library sits just above
# it (it may link its own engine), and a test program sits with its subsystem's views.
#
#   zs_set_rank(<target> <rank> [VIEWS])   records the rank of a target
#   zs_check_ranks()                       fails configuration on a link to a higher rank (call once, last)
#
# Ranks are kept doubled so that a views library (2n + 1) lies between its engine (2n) and the next
# subsystem (2n + 2).

function(zs_set_rank target rank)
    cmake_parse_arguments(ARG "VIEWS" "" "" ${ARGN})
    if(NOT rank MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${target}: rank '${rank}' is not a whole number")
    endif()
    math(EXPR _doubled "${rank} * 2")
    if(ARG_VIEWS)
        math(EXPR _doubled "${_doubled} + 1")
    endif()
    set_property(TARGET ${target} PROPERTY ZS_RANK ${_doubled})
    set_property(GLOBAL APPEND PROPERTY ZS_RANKED_TARGETS ${target})
endfunction()

function(_zs_rank_text doubled out)
    math(EXPR _rank "${doubled} / 2")
    math(EXPR _views "${doubled} % 2")
    if(_views)
        set(${out} "${_rank} (views)" PARENT_SCOPE)
    else()
        set(${out} "${_rank}" PARENT_SCOPE)
    endif()
endfunction()

function(zs_check_ranks)
    get_property(_targets GLOBAL PROPERTY ZS_RANKED_TARGETS)
    set(_faults "")
    foreach(_target IN LISTS _targets)
        get_target_property(_rank ${_target} ZS_RANK)
        get_target_property(_links ${_target} LINK_LIBRARIES)
        get_target_property(_interface ${_target} INTERFACE_LINK_LIBRARIES)
        foreach(_link IN LISTS _links _interface)
            if(_link AND TARGET ${_link})
                get_target_property(_linkRank ${_link} ZS_RANK)
                if(_linkRank AND _linkRank GREATER _rank)
                    _zs_rank_text(${_rank} _own)
                    _zs_rank_text(${_linkRank} _theirs)
                    string(APPEND _faults
                        "\n  ${_target} (rank ${_own}) links ${_link} (rank ${_theirs})")
                endif()
            endif()
        endforeach()
    endforeach()
    if(_faults)
        message(FATAL_ERROR "Links against the building order:${_faults}\n"
            "A library or test program links only what is built before it; a lower subsystem takes an "
            "interface or a callback from a higher one instead.")
    endif()
endfunction()
