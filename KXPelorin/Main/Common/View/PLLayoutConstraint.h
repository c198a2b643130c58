#pragma once

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

#include <functional>

// The constant of one layout distance. Set directly it applies at once; set through the animator
// it moves there over a quarter second (scaled by AnimationScale). Main thread only.
class PLLayoutConstraint : public QObject {
    Q_OBJECT
public:
    static constexpr int animationMilliseconds = 250;

    explicit PLLayoutConstraint(int constant = 0, QObject* parent = nullptr);

    int constant() const { return constant_; }
    void setConstant(int constant);
    // Moves to the constant from where it stands now; a hidden owner gets it at once.
    void animateConstant(int constant, bool visible = true);
    // The running move, if any.
    QVariantAnimation* animation() const { return animation_; }

    // Called whenever the constant changes, to lay the views out again.
    std::function<void()> onChange;

private:
    void apply(int constant);

    int constant_;
    QPointer<QVariantAnimation> animation_;
};
