#pragma once

#include "playback/playback_types.h"

#include <optional>

// The engine reports failures as free text: an error message and its latest log lines.
// These functions turn that text into decisions. Every test is a substring test on the
// lower-cased text, in a fixed order; the first that matches decides.

namespace lumivo {

enum class EngineMessageAction {
    ignore,
    // The engine waits a few seconds and reports the failure only if playback did not
    // advance: decoders often complain once and then play.
    deferred,
    fatal,
};

[[nodiscard]] QString engineMessageActionName(EngineMessageAction action);
[[nodiscard]] QString textForm(EngineMessageAction action);

// What the engine does with one error message of the player.
[[nodiscard]] EngineMessageAction engineMessageAction(const QString& message);

// The kind, Spanish message, owner, HTTP status (when the text names one) and technical
// detail of an engine failure. Never fails.
[[nodiscard]] PlaybackError classifyEngineFailure(const EngineFailure& failure);

// The probe's verdict on the same address replaces the engine's guess, unless the probe
// found nothing or nothing it could name; the engine's detail always stays.
[[nodiscard]] PlaybackError mergeDiagnosis(const PlaybackError& engine,
                                           const std::optional<PlaybackError>& probe);

} // namespace lumivo
