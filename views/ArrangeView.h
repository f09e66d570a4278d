#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

namespace orv
{
class MainComponent;

/** The timeline: top row of buttons, ruler, track headers and the lanes where the take's
    waveforms, titles, markers, loop and playhead are drawn. Holds display state only; every
    change of the model goes through the main component. */
class ArrangeView : public juce::Component, public juce::ScrollBar::Listener
{
public:
    struct Row
    {
        int channel = 0;
        int takeTrack = -1; // index into the open take's tracks, -1 when it recorded none
    };

    struct Flag
    {
        juce::String id, name;
        float x = 0, right = 0;
    };

    explicit ArrangeView (MainComponent& owner);
    ~ArrangeView() override;

    void refresh();
    void showAll();
    void setView (double start, double pixelsPerSecond);
    void updateBars();
    // Redraws image columns x0..x1 of the lane image (image pixels); returns the store's count
    // of columns it drew from.
    std::int64_t render (int x0, int x1);
    void tick();
    std::vector<Flag> flags() const;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override;

    // Gestures and inline editing (ArrangeViewGestures.cpp)
    juce::String markerAt (juce::Point<float> p) const;
    void editMarker (const juce::String& id);
    void editName (int row);
    void select (int channel, juce::ModifierKeys mods);
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify (const juce::MouseEvent& e, float scaleFactor) override;

    // Helpers shared by painting and gestures
    double rate() const;
    double takeSeconds() const;
    double shownSeconds() const; // the take, and the markers and titles a crash left past its end
    double visibleSeconds() const;
    double timeAt (float x) const;       // seconds at a view x
    float xOf (double seconds) const;    // view x of a time
    std::int64_t positionAt (float x) const; // samples at a view x, clamped to the take
    int rowAt (float y) const;           // row under a view y in the header or lanes, -1 for none
    juce::Rectangle<int> meterColumn() const; // the headers' meters, repainted on a tick where they moved
    void repaintMovedMeters();
    // The ruler and lanes from take position `position` (in frames) to the take's end.
    void repaintSince (std::int64_t position);
    void applyRowHeight();
    void zoomBy (double factor);
    void heightBy (double factor);
    juce::String rowName (int row) const;
    juce::Colour trackColour (int channel) const;
    bool editing() const { return editingChannel >= 0 || editingMarker.isNotEmpty(); }
    // What the lanes say instead of (or during the building of) a waveform; empty for nothing.
    juce::String statusText() const;

    // Popup menus go through here so that tests can read them instead of showing them.
    std::function<void (juce::PopupMenu&, juce::Point<int> screenPosition)> showMenu;

    MainComponent& owner;
    std::vector<Row> rows;
    double viewStart = 0;
    double pixelsPerSecond = 10;
    double trackHeight = 42;
    double scrollY = 0;
    bool fitHeights = true;
    bool followPlayhead = true;
    bool wholeTake = false; // showAll holds: the view keeps the whole take across resizes until a zoom or scroll
    juce::Image laneImage;
    float displayScale = 1.0f;
    bool imageDirty = true;
    bool cacheHeaders = true; // false draws the headers directly on every paint (the tests' reference)
    std::int64_t renderedColumns = 0;
    float lastPlayheadX = -1.0f;
    std::vector<std::uint64_t> meterShown; // per row: what its meter showed at the last tick
    std::set<int> selection;
    int selectionAnchor = -1;
    juce::String editingMarker;
    juce::String pressedMarker;
    float loopAnchorX = -1.0f;
    int editingChannel = -1, editingRow = -1;
    int colourDragFrom = -1, colourDragTo = -1;
    // The editor's focus loss reaches its handler later, as a message: how it was lost and to
    // whom is noted at the moment it happens.
    struct NameEditor : juce::TextEditor
    {
        FocusChangeType lostBy = focusChangedDirectly;
        juce::Component::SafePointer<juce::Component> lostTo;
        void focusLost (FocusChangeType cause) override
        {
            lostBy = cause;
            lostTo = getCurrentlyFocusedComponent();
            juce::TextEditor::focusLost (cause);
        }
    };
    std::unique_ptr<NameEditor> nameBox; // only while a name is edited: see nameEditor()
    NameEditor& nameEditor();
    void dropIdleEditor();
    juce::ScrollBar hBar { false }, vBar { true };

    juce::TextButton armAllButton { "TOUT ARMER" }, armNoneButton { "AUCUN" }, namesButton { "NOMS..." },
        tracksButton { "+ PISTES" }, markerButton { "+ MARQUEUR" }, markersToggle { "MARQUEURS" },
        setlistToggle { "SETLIST" }, heightUp { "+" }, heightDown { "-" }, zoomIn { "+" }, zoomOut { "-" },
        showAllButton { "TOUT VOIR" }, addTrackButton { "+" };
    juce::ComboBox listenChoice;
    juce::Slider listenLevel;

    juce::Rectangle<int> rulerArea, headerArea, laneArea;

    /** The lanes, the headers and the ruler as opaque children, so that nothing under them (the
        window's metal, this view's frame) is painted only to be covered; each paints through one
        of this view's paint functions, in view coordinates. Mouse events pass through to the view. */
    class Layer : public juce::Component
    {
    public:
        Layer (ArrangeView& v, void (ArrangeView::*draw) (juce::Graphics&));
        void paint (juce::Graphics& g) override;

    private:
        ArrangeView& view;
        void (ArrangeView::*draw) (juce::Graphics&);
    };
    Layer lanes { *this, &ArrangeView::paintLanes };
    Layer headers { *this, &ArrangeView::paintHeaders };
    Layer ruler { *this, &ArrangeView::paintRuler };

private:
    void layoutTopRow();
    void updateButtons();
    void listenChanged();
    void paintHeaders (juce::Graphics& g);
    // still: the chips and bodies; live: the meters and the selection drawn over them.
    enum class HeaderParts { all, still, live };
    void paintHeaderRows (juce::Graphics& g, HeaderParts parts);
    void paintRuler (juce::Graphics& g);
    void paintLaneMarks (juce::Graphics& g);
    // The take's loss ledger as red bands from top to bottom, and the gap still growing.
    void paintLosses (juce::Graphics& g, float top, float height, juce::uint8 opacity);
    void paintStatus (juce::Graphics& g);
    void paintLanes (juce::Graphics& g); // in view coordinates
    void setAllArmed (bool armed);
    void repaintHeaders();
    void commitEdit (bool moveOn);
    void cancelEdit();
    void focusOwner();
    void laneMenu (const juce::MouseEvent& e, std::int64_t position);
    void colourMenu (const juce::MouseEvent& e);
    bool popup (const juce::MouseEvent& e) const;

    // Everything the headers show apart from the meters: the image is redrawn when it changes.
    struct HeaderKey
    {
        struct Line
        {
            int row = 0, channel = 0;
            juce::uint32 colour = 0, flags = 0;
            juce::String name;
            bool operator== (const Line& o) const
            {
                return row == o.row && channel == o.channel && colour == o.colour && flags == o.flags && name == o.name;
            }
        };
        juce::Rectangle<int> area;
        juce::Point<int> origin; // of the view in its window
        double trackHeight = 0, scrollY = 0;
        std::vector<juce::uint32> palette;
        std::vector<Line> lines;
        bool operator== (const HeaderKey& o) const
        {
            return area == o.area && origin == o.origin && trackHeight == o.trackHeight && scrollY == o.scrollY && palette == o.palette && lines == o.lines;
        }
    };
    HeaderKey headerKey() const;
    juce::Image headerImage;
    HeaderKey headerImageKey;

    juce::String shownName; // the text the inline editor opened with
    bool closingEditor = false;
    bool markerMoved = false, loopDragged = false;
    bool timelinePress = false; // the press was in the ruler or lanes with a take open
    int tickCount = 0;
    const void* renderedStore = nullptr; // the peak store the image was drawn from
    juce::Rectangle<int> zoomLabel, heightLabel;
    // Per-byte wave spans and colour rows of the lane image, kept between renders.
    std::vector<std::uint16_t> spanTop, spanLength;
    struct AutoColour
    {
        juce::String name;
        juce::Colour colour;
        bool valid = false;
    };
    mutable std::array<AutoColour, 128> autoColours; // by channel
    std::vector<std::int64_t> columnFrom, columnTo;
    std::vector<double> columnWeight;
    std::array<std::uint16_t, 256> valueTop {}, valueLength {};
    std::vector<std::uint8_t> lcdRow, laneRow, waveRow, backRow;

    JUCE_DECLARE_NON_COPYABLE (ArrangeView)
};
} // namespace orv
