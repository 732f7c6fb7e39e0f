# The pictures tests, fuzzers and benchmarks are made of: files built from
# bytes (fixture::Ecg, ...) and the encoder's test pictures. Pure code, no
# test framework, so the fuzz and bench presets (which build no tests) link
# it too.
add_library(vemlot_test_pictures STATIC ${CMAKE_CURRENT_LIST_DIR}/host/fixture_bytes.cpp
                                        ${CMAKE_CURRENT_LIST_DIR}/encoder/pictures.cpp)
target_link_libraries(vemlot_test_pictures PUBLIC vemlot_format)

# X680x0 disk images made by the tests' own writer, for the reader's tests,
# ecgconv's and the disk-image fuzzer.
add_library(vemlot_test_disk_images STATIC ${CMAKE_CURRENT_LIST_DIR}/diskimage/image_writer.cpp)
target_include_directories(vemlot_test_disk_images PUBLIC $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}>)
target_link_libraries(vemlot_test_disk_images PUBLIC vemlot_build_options)
