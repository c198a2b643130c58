/*
 * Holds one integer layout distance and calls onChange each time it actually changes. setConstant
 * stops any running move and applies at once. animateConstant runs a QVariantAnimation from the
 * current value, and each of its steps goes through apply.
 */
#include "PLLayoutConstraint.h"

#include "KXPelorin/Main/Common/AnimationScale.h"

PLLayoutConstraint::PLLayoutConstraint(int constant, QObject* parent) : QObject(parent), constant_(constant) {}

void PLLayoutConstraint::setConstant(int constant) {
    if (animation_) animation_->stop();
    animation_ = nullptr;
    apply(constant);
}

void PLLayoutConstraint::animateConstant(int constant, bool visible) {
    // A repeated call for the same target leaves the running move alone instead of restarting it.
    if (animation_ && animation_->endValue().toInt() == constant) return;
    const int ms = AnimationScale::scaled(animationMilliseconds);
    // No move when animations are scaled to zero, when the owner is hidden, or when the value is
    // already there.
    if (ms <= 0 || !visible || constant == constant_) {
        setConstant(constant);
        return;
    }
    if (animation_) animation_->stop();
    auto* move = new QVariantAnimation(this);
    move->setDuration(ms);
    move->setStartValue(constant_);
    move->setEndValue(constant);
    connect(move, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { apply(value.toInt()); });
    connect(move, &QAbstractAnimation::finished, this, [this, move] {
        // Clears animation_ only if no newer move has replaced it; the animation deletes itself
        // once stopped.
        if (animation_ == move) animation_ = nullptr;
    });
    animation_ = move;
    move->start(QAbstractAnimation::DeleteWhenStopped);
}

void PLLayoutConstraint::apply(int constant) {
    if (constant == constant_) return;
    constant_ = constant;
    if (onChange) onChange();
}
