# The floors of src/, lowest first: a folder may include headers of, and link, only folders on
# floors below its own; folders on one floor know nothing of each other. A new folder gets its
# floor here.
#
# Included from the top CMakeLists.txt once the libraries are defined, it checks every folder's
# includes and the links of the scrivio_<folder> libraries, and stops the configuration at an
# upward arrow. Run as a script (cmake -DSCRIVIO_SOURCE_DIR=DIR -P CheckLayers.cmake) it checks the
# includes under DIR/src alone.
set(scrivio_floors
    platform=0
    diagnostics=1
    exchange=2
    imaging=3 toolbar=3
    dialogs=4 thumbnails=4
    printing=5
    control=6)

if(NOT SCRIVIO_SOURCE_DIR)
    set(SCRIVIO_SOURCE_DIR "${CMAKE_SOURCE_DIR}")
endif()

# The floor of a folder of src/, or -1 when it has none.
function(scrivio_floor_of folder out)
    set(${out} -1 PARENT_SCOPE)
    foreach(entry IN LISTS scrivio_floors)
        if(entry MATCHES "^([a-z]+)=([0-9]+)$" AND CMAKE_MATCH_1 STREQUAL folder)
            set(${out} ${CMAKE_MATCH_2} PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

set(scrivio_layer_errors)

# Every header of src/ by file name, with the folder that owns it.
file(GLOB scrivio_folders LIST_DIRECTORIES true RELATIVE "${SCRIVIO_SOURCE_DIR}/src" "${SCRIVIO_SOURCE_DIR}/src/*")
set(scrivio_header_names)
set(scrivio_header_folders)
foreach(folder IN LISTS scrivio_folders)
    if(NOT IS_DIRECTORY "${SCRIVIO_SOURCE_DIR}/src/${folder}")
        continue()
    endif()
    scrivio_floor_of(${folder} floor)
    if(floor LESS 0)
        list(APPEND scrivio_layer_errors "src/${folder} has no floor in cmake/CheckLayers.cmake")
    endif()
    file(GLOB headers RELATIVE "${SCRIVIO_SOURCE_DIR}/src/${folder}" "${SCRIVIO_SOURCE_DIR}/src/${folder}/*.h")
    foreach(header IN LISTS headers)
        list(APPEND scrivio_header_names ${header})
        list(APPEND scrivio_header_folders ${folder})
    endforeach()
endforeach()

# Includes: a quoted include of another folder's header must point down.
foreach(folder IN LISTS scrivio_folders)
    if(NOT IS_DIRECTORY "${SCRIVIO_SOURCE_DIR}/src/${folder}")
        continue()
    endif()
    scrivio_floor_of(${folder} floor)
    file(GLOB_RECURSE sources "${SCRIVIO_SOURCE_DIR}/src/${folder}/*.h" "${SCRIVIO_SOURCE_DIR}/src/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
        foreach(line IN LISTS lines)
            if(NOT line MATCHES "\"([^\"]+)\"")
                continue()
            endif()
            get_filename_component(name "${CMAKE_MATCH_1}" NAME)
            list(FIND scrivio_header_names ${name} at)
            if(at LESS 0)
                continue()
            endif()
            list(GET scrivio_header_folders ${at} owner)
            if(owner STREQUAL folder)
                continue()
            endif()
            scrivio_floor_of(${owner} ownerFloor)
            if(NOT ownerFloor LESS floor)
                file(RELATIVE_PATH shown "${SCRIVIO_SOURCE_DIR}" "${source}")
                list(APPEND scrivio_layer_errors "${shown} includes ${name} of src/${owner}, which is not below src/${folder}")
            endif()
        endforeach()
    endforeach()
endforeach()

# Links: a folder's library links only the libraries of folders below it.
if(NOT CMAKE_SCRIPT_MODE_FILE)
    foreach(folder IN LISTS scrivio_folders)
        if(NOT TARGET scrivio_${folder})
            continue()
        endif()
        scrivio_floor_of(${folder} floor)
        get_target_property(links scrivio_${folder} LINK_LIBRARIES)
        foreach(link IN LISTS links)
            if(link MATCHES "^scrivio_(.+)$" AND IS_DIRECTORY "${SCRIVIO_SOURCE_DIR}/src/${CMAKE_MATCH_1}")
                set(other ${CMAKE_MATCH_1})
                scrivio_floor_of(${other} otherFloor)
                if(NOT otherFloor LESS floor)
                    list(APPEND scrivio_layer_errors "scrivio_${folder} links scrivio_${other}, which is not below it")
                endif()
            endif()
        endforeach()
    endforeach()
endif()

if(scrivio_layer_errors)
    list(JOIN scrivio_layer_errors "\n  " shown)
    message(FATAL_ERROR "Layering:\n  ${shown}")
endif()
