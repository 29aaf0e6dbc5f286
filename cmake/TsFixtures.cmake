# Short MPEG-TS clips for the transport stream probe, made with ffmpeg at build time:
# one per video format the probe reads, each with a different audio codec. Each clip is
# its own command so they encode in parallel. Target: ts_fixtures.
set(LUMIVO_TS_FIXTURES ${CMAKE_BINARY_DIR}/fixtures/media/ts)
find_program(FFMPEG ffmpeg REQUIRED)
if(TARGET ts_fixtures)
  return()
endif()

set(_lavfi_audio -f lavfi -i sine=frequency=440:sample_rate=48000)
set(_ts_outputs)
function(_ts_fixture name)
  set(out ${LUMIVO_TS_FIXTURES}/${name}.ts)
  add_custom_command(
      OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${LUMIVO_TS_FIXTURES}
      COMMAND ${FFMPEG} -loglevel error -y ${ARGN} -f mpegts ${out}
      COMMENT "Making ${name}.ts with ffmpeg"
      VERBATIM)
  set(_ts_outputs ${_ts_outputs} ${out} PARENT_SCOPE)
endfunction()

# Coded 1920x1088 with 8 lines cropped; 8x8 transforms make x264 signal High.
_ts_fixture(h264_1080p25
    -f lavfi -i testsrc2=size=1920x1080:rate=25 ${_lavfi_audio} -t 1
    -c:v libx264 -preset ultrafast -x264-params 8x8dct=1 -profile:v high -pix_fmt yuv420p -g 25
    -c:a aac -b:a 64k)
_ts_fixture(h264_720p50
    -f lavfi -i testsrc2=size=1280x720:rate=50 ${_lavfi_audio} -t 1
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -c:a ac3 -b:a 96k)
_ts_fixture(h264_1080i25
    -f lavfi -i testsrc2=size=1920x1080:rate=25 ${_lavfi_audio} -t 1
    -c:v libx264 -preset ultrafast -pix_fmt yuv420p -flags +ildct+ilme -x264-params tff=1 -g 25
    -c:a eac3 -b:a 96k)
_ts_fixture(hevc_720p50_main10
    -f lavfi -i testsrc2=size=1280x720:rate=50 ${_lavfi_audio} -t 0.6
    -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p10le
    -profile:v main10 -g 50 -c:a mp2 -b:a 128k)
_ts_fixture(mpeg2_576i25
    -f lavfi -i testsrc2=size=720x576:rate=25 ${_lavfi_audio} -t 1
    -c:v mpeg2video -flags +ildct+ilme -top 1 -g 12 -b:v 3M -c:a mp2 -b:a 128k)

add_custom_target(ts_fixtures DEPENDS ${_ts_outputs})
