#pragma once

namespace lumivo {

// Readies libmpv for the playback code: the C number format it insists on, and a check
// that the loaded library speaks the client API this program was built for.
void registerVideoLibrariesPlugin();

// Makes MpvVideoItem known to QML as `MpvVideoItem` of the module "Lumivo.Video" 1.0.
// The playback engine builds the items; QML places them.
void registerVideoOutputPlugin();

} // namespace lumivo
