// The red banner: its facts (Banner decides which show and when each goes), its click, and the
// date save the heartbeat tries again until it reaches the disk.
#include "controller/MainComponent.h"

#include "model/Json.h"

namespace orv
{
void MainComponent::bannerEvent (Banner::Event event, const juce::File& file, const juce::String& text)
{
    const auto& recorder = engine.recorder;
    const bool failing = isRecording() && (recorder.writeError.load() || recorder.lost.load() > 0);
    const auto next = Banner { alert, saveAlert, unsavedFile }.after (event, failing, file, text);
    alert = next.message;
    saveAlert = next.saveError;
    unsavedFile = next.unsaved;
}

juce::String MainComponent::bannerText() const
{
    const auto lines = Banner { alert, saveAlert, unsavedFile }.lines();
    if (! lines.isEmpty())
        return lines.joinIntoString ("\n");
    if (micDenied)
        return juce::String::fromUTF8 ("macOS bloque les entrées audio : l'enregistrement serait silencieux. "
                                       "OPTIONS > Autoriser l'accès aux entrées audio.");
    return {};
}

void MainComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! bannerArea.contains (e.getPosition()))
        return;
    bannerEvent (Banner::Event::clicked);
    showBannerIfChanged();
}

void MainComponent::showBannerIfChanged()
{
    const auto text = bannerText();
    if (text == shownAlert)
        return;
    // The layout only knows whether a banner shows: a new text in it (a loaded server's overrun
    // count changes it on every tick) repaints the banner alone, not the whole window.
    const bool reshaped = text.isEmpty() != shownAlert.isEmpty();
    shownAlert = text;
    if (! reshaped)
        return repaint (bannerArea);
    resized();
    repaint();
}

void MainComponent::dateSaveFailed (const juce::File& file, const juce::var& value)
{
    if (! value.isVoid())
    {
        retryFile = file;
        retryValue = value;
    }
    bannerEvent (Banner::Event::saveFailed, file,
                 "Impossible d'enregistrer les notes sur le disque : " + file.getParentDirectory().getFullPathName());
}

bool MainComponent::retryFailedSave()
{
    if (retryFile == juce::File())
        return true;
    // The open date's own state when it is that date: it is at least as new as what failed.
    const bool open = show != nullptr && show->dir.getChildFile ("date.json") == retryFile;
    if (! writeJson (retryFile, open ? show->toJson() : retryValue))
        return false;
    const auto written = retryFile;
    retryFile = juce::File();
    retryValue = juce::var();
    bannerEvent (Banner::Event::saved, written);
    return true;
}
} // namespace orv
