/*
 * Each delegate runs one voice operation (record, upload, download, play or convert to text) and
 * reports its end to a handler. The constructor subscribes to the operation's event, start notes
 * the path or file id and calls the SDK, and a later event with the same values leads through Take
 * to the handler. If the SDK refuses, start ends the subscription and answers itself. The state is
 * shared between the delegate and its subscribed function, and its done flag ensures a single
 * answer. That flag is never reset, so a further operation needs a new delegate.
 */
#include "Tessera/services/voice/GMEDelegates.h"

#include "Tessera/services/Services.h"

namespace Tessera {

using nlohmann::json;
namespace vc = services::voice_code;

PttDelegateBase::PttDelegateBase(std::string event) : m_state(std::make_shared<State>()) {
    m_state->event = std::move(event);
}

// Separate from the constructor because the inner handler captures m_state, which must exist
// first. The token is kept for End.
void PttDelegateBase::Subscribe(const GMEEvents::Handler& inner) {
    m_state->token = GMEEvents::Current().Subscribe(m_state->event, inner);
}

// Decides whether an event belongs to this operation. With uploads of "a" and "b" open, an event
// for "b" is refused by the first delegate, which leaves taken false, and accepted by the second,
// which sets it. The flags choose the keys to compare, since not every operation knows both
// values.
bool PttDelegateBase::Take(State& state, const json& values, bool& taken, bool byPath,
                           bool byFileId) {
    if (taken || state.done) return false;
    if (byPath && VoiceText(values, "path") != state.path) return false;
    if (byFileId && VoiceText(values, "fileid") != state.fileId) return false;
    taken = true;
    // Unsubscribed before the caller runs the handler, so the handler may start a new operation on
    // the same path without this state claiming its event.
    End(state);
    return true;
}

void PttDelegateBase::End(State& state) {
    if (state.done) return;
    state.done = true;
    // Find may give null, in which case there is nothing to unsubscribe from.
    if (GMEEvents* events = GMEEvents::Find()) events->Unsubscribe(state.event, state.token);
}

services::IVoiceSdk* PttDelegateBase::Sdk() {
    return services::Services::Of().voice.get();
}

// ---- recording ---------------------------------------------------------------------------------

AudioRecordDelegateImpl::AudioRecordDelegateImpl(Handler handler)
    : PttDelegateBase("record"), mHandler(std::move(handler)) {
    // Captures the shared state and a copy of the handler, not this, so the subscribed function
    // does not depend on the delegate's address or lifetime.
    mInnerHandler = [state = m_state, h = mHandler](const json& v, bool& taken) {
        OnRecordFileComplete(*state, h, v, taken);
    };
    Subscribe(mInnerHandler);
}

void AudioRecordDelegateImpl::start(const std::string& path) {
    // Noted before the SDK call, so that an event raised during the call already finds the path to
    // compare.
    m_state->path = path;
    services::IVoiceSdk* sdk = Sdk();
    const int r = sdk ? sdk->StartRecording(path) : vc::NotStarted;
    if (r == 0) return;
    // Ended before the answer: a refused start is answered here, and a stray event for the same
    // path must not answer again.
    End(*m_state);
    // A refused recording reports -1 and an empty path whatever code the SDK gave; the other
    // delegates pass the code on.
    if (mHandler) mHandler(-1, "");
}

void AudioRecordDelegateImpl::OnRecordFileComplete(State& state, const Handler& handler,
                                                   const json& values, bool& taken) {
    if (!Take(state, values, taken, true, false)) return;
    // The -1 is the code used when the event carries none, so that a missing code is not taken for
    // 0, the value start treats as accepted.
    if (handler) handler(VoiceInt(values, "code", -1), VoiceText(values, "path"));
}

// ---- upload ------------------------------------------------------------------------------------

FileUploadDelegateImpl::FileUploadDelegateImpl(Handler handler)
    : PttDelegateBase("upload"), mHandler(std::move(handler)) {
    mInnerHandler = [state = m_state, h = mHandler](const json& v, bool& taken) {
        OnUploadFileComplete(*state, h, v, taken);
    };
    Subscribe(mInnerHandler);
}

void FileUploadDelegateImpl::start(const std::string& filePath) {
    m_state->path = filePath;
    services::IVoiceSdk* sdk = Sdk();
    // Without an SDK, NotStarted takes the place of its code and the handler is answered through
    // the same path as a refusal.
    const int r = sdk ? sdk->UploadRecordedFile(filePath) : vc::NotStarted;
    if (r == 0) return;
    End(*m_state);
    // The file id is empty because a refused upload has produced none.
    if (mHandler) mHandler(r, filePath, "");
}

void FileUploadDelegateImpl::OnUploadFileComplete(State& state, const Handler& handler,
                                                  const json& values, bool& taken) {
    // Matched by path alone: the file id is a result of the upload and start never stores one, so
    // comparing it would refuse real answers.
    if (!Take(state, values, taken, true, false)) return;
    if (handler)
        handler(VoiceInt(values, "code", -1), VoiceText(values, "path"),
                VoiceText(values, "fileid"));
}

// ---- download ----------------------------------------------------------------------------------

FileDownloadDelegateImpl::FileDownloadDelegateImpl(Handler handler)
    : PttDelegateBase("download"), mHandler(std::move(handler)) {
    mInnerHandler = [state = m_state, h = mHandler](const json& v, bool& taken) {
        OnDownloadFileComplete(*state, h, v, taken);
    };
    Subscribe(mInnerHandler);
}

void FileDownloadDelegateImpl::start(const std::string& fileId, const std::string& filePath) {
    m_state->fileId = fileId;
    m_state->path = filePath;
    services::IVoiceSdk* sdk = Sdk();
    const int r = sdk ? sdk->DownloadRecordedFile(fileId, filePath) : vc::NotStarted;
    if (r == 0) return;
    End(*m_state);
    // The handler takes the path before the file id, the reverse of start's parameters; both are
    // strings, so a swap would compile unnoticed.
    if (mHandler) mHandler(r, filePath, fileId);
}

void FileDownloadDelegateImpl::OnDownloadFileComplete(State& state, const Handler& handler,
                                                      const json& values, bool& taken) {
    // Both values must match, which keeps apart two downloads of the same file id to different
    // paths.
    if (!Take(state, values, taken, true, true)) return;
    if (handler)
        handler(VoiceInt(values, "code", -1), VoiceText(values, "path"),
                VoiceText(values, "fileid"));
}

// ---- playback ----------------------------------------------------------------------------------

AudioPlayDelegateImpl::AudioPlayDelegateImpl(Handler handler)
    : PttDelegateBase("play"), mHandler(std::move(handler)) {
    // The lambda only adds the captured state and handler; the matching is done in the static
    // function, which needs no delegate.
    mInnerHandler = [state = m_state, h = mHandler](const json& v, bool& taken) {
        OnPlayFileComplete(*state, h, v, taken);
    };
    Subscribe(mInnerHandler);
}

void AudioPlayDelegateImpl::start(const std::string& filePath) {
    m_state->path = filePath;
    services::IVoiceSdk* sdk = Sdk();
    const int r = sdk ? sdk->PlayRecordedFile(filePath) : vc::NotStarted;
    if (r == 0) return;
    End(*m_state);
    // The path is handed back with the code so that a handler shared by several playbacks knows
    // which one was refused.
    if (mHandler) mHandler(r, filePath);
}

void AudioPlayDelegateImpl::OnPlayFileComplete(State& state, const Handler& handler,
                                               const json& values, bool& taken) {
    if (!Take(state, values, taken, true, false)) return;
    if (handler) handler(VoiceInt(values, "code", -1), VoiceText(values, "path"));
}

// ---- speech to text ----------------------------------------------------------------------------

ConvertTextDelegateImpl::ConvertTextDelegateImpl(Handler handler)
    : PttDelegateBase("convert"), mHandler(std::move(handler)) {
    mInnerHandler = [state = m_state, h = mHandler](const json& v, bool& taken) {
        OnSpeechToTextComplete(*state, h, v, taken);
    };
    Subscribe(mInnerHandler);
}

void ConvertTextDelegateImpl::start(const std::string& fileId, const std::string& language) {
    m_state->fileId = fileId;
    services::IVoiceSdk* sdk = Sdk();
    const int r = sdk ? sdk->SpeechToText(fileId, language) : vc::NotStarted;
    if (r == 0) return;
    End(*m_state);
    // The last argument is the recognised text, empty because no conversion ran.
    if (mHandler) mHandler(r, fileId, "");
}

void ConvertTextDelegateImpl::OnSpeechToTextComplete(State& state, const Handler& handler,
                                                     const json& values, bool& taken) {
    // Matched by file id alone: start stores no path for a conversion, so a path comparison would
    // be made against an unset value.
    if (!Take(state, values, taken, false, true)) return;
    if (handler)
        handler(VoiceInt(values, "code", -1), VoiceText(values, "fileid"),
                VoiceText(values, "text"));
}

}  // namespace Tessera
