# The portable decoding path's sources (format/ and portable/), named once
# for the builds that compile them apart from the top-level project: the Qt
# image plug-in (qt/), configured once per Qt.
set(VEMLOT_PORTABLE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/../format/trailer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../format/palette.cpp
    ${CMAKE_CURRENT_LIST_DIR}/../portable/decode.cpp)
