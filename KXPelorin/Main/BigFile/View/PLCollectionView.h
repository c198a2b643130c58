#pragma once

#include <QListView>

// The list look of the large-file page: no background or frame, a thin overlay scroller that
// hides when idle, vertical scrolling only, rows drawn by the owner's delegate. Main thread.
class PLCollectionView : public QListView {
    Q_OBJECT
public:
    explicit PLCollectionView(QWidget* parent = nullptr);
};
