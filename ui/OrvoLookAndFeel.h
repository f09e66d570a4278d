#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvo::ui
{
/** The application's one look-and-feel: the palette mapped onto the framework, metal surfaces, controls. */
class OrvoLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrvoLookAndFeel();

    /** Re-applies the palette to this look-and-feel's colours; call after every theme change. */
    void refreshColours();

    /** The application's one font: a sans-serif face that carries every French accent. */
    static juce::Font sans(float size, bool bold);

    /** How far a one-line text in a font of this height may be narrowed to fit: never below what
        11-pixel text would be; a text that still does not fit is cut short with an ellipsis. */
    static float minimumTextScale(float fontHeight);

    /** Fills `area` with the brushed metal of the current theme (texture tiled from the origin). */
    static void paintMetal(juce::Graphics& g, juce::Rectangle<float> area);

    /** Draws a panel of colour `fill` sunk into the surface. */
    static void paintRecess(juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, float radius);

    void drawScrollbar(juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                       bool isMouseOver, bool isMouseDown) override;
    void drawButtonBackground(juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont(juce::TextButton&, int buttonHeight) override;
    void drawButtonText(juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;
    void drawBubble(juce::Graphics&, juce::BubbleComponent&, const juce::Point<float>& tip,
                    const juce::Rectangle<float>& body) override;
    void drawPopupMenuBackground(juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox(juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                      int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont(juce::ComboBox&) override;
    void positionComboBoxText(juce::ComboBox&, juce::Label&) override;
    juce::Font getLabelFont(juce::Label&) override;
    juce::Font getSliderPopupFont(juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout(juce::Slider&) override;
    void drawAlertBox(juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                      juce::TextLayout&) override;
    void drawFileBrowserRow(juce::Graphics&, int width, int height, const juce::File&, const juce::String& filename,
                            juce::Image* icon, const juce::String& fileSizeDescription,
                            const juce::String& fileTimeDescription, bool isDirectory, bool isItemSelected,
                            int itemIndex, juce::DirectoryContentsDisplayComponent&) override;

private:
    friend struct MetalTextureProbe; // lets the tests compare the texture with an independent model
    static const juce::Image& texture();
};
} // namespace orvo::ui
