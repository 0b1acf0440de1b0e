// The video library's log sink: one process-wide plain function that every message of the
// library leaves through. Null means the library is silent. No level, filter or buffer here:
// the sink gets each message as it is produced, from any of the library's threads.
#pragma once

// (source path, line, printf-style narrow format, the format's arguments)
typedef void (*WVideoLogFn)(const char* sourcePath, int line, const char* format, ...);

namespace WVideo {

// Replaces the sink. The library's initialisation passes every non-null sink it is given;
// nothing in the library clears it.
void SetLogSink(WVideoLogFn sink);
WVideoLogFn GetLogSink();

}  // namespace WVideo

// Source paths the library's writers pass: the folder, then the file's name without extension.
#define WVIDEO_SOURCE_DIR "..\\..\\..\\..\\Orlund\\WVideo\\"
#define WVIDEO_CODEC_SOURCE_DIR "..\\..\\..\\..\\Orlund\\WVideo\\VideoCode\\"

// Writes one message through the sink (read once), with the line of the logging statement.
#define WVIDEO_LOG(sourcePath, ...)                              \
  do {                                                           \
    WVideoLogFn wvideoSink_ = ::WVideo::GetLogSink();            \
    if (wvideoSink_) wvideoSink_((sourcePath), __LINE__, __VA_ARGS__); \
  } while (0)
