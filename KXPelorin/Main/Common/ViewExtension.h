#pragma once

class QWidget;

// A frosted backdrop any view can carry: one per view, laid over as its last child. Main thread.
class ViewExtension {
public:
    ViewExtension() = delete;

    // Absent until set; the backdrop lives as a child of the view.
    static QWidget* visualEffectView(const QWidget* view);
    static void setVisualEffectView(QWidget* view, QWidget* effect);
    // Adds the backdrop once (following the view's size); false removes and detaches it.
    static void applyVisualEffect(QWidget* view, bool show);
};
