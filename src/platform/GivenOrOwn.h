#pragma once

#include <QObject>
#include <QPointer>

#include <memory>
#include <type_traits>

namespace scrivio
{

// The object a component works with: the one it was given while that one lives (a QObject is
// watched; any other must outlive the component or be taken back with set(nullptr)), else one of
// the component's own, made on first use and kept until reset.
template <class T> class GivenOrOwn
{
public:
    void set(T *given)
    {
        mGiven = given;
        if constexpr (watched())
            mWatch = given;
    }
    T *get()
    {
        if (isGiven())
            return mGiven;
        if (!mOwn)
            mOwn = std::make_unique<T>();
        return mOwn.get();
    }
    // True while a given object is in use.
    bool isGiven() const
    {
        if constexpr (watched())
            return mGiven && mWatch;
        return mGiven != nullptr;
    }
    // Forgets the given object and releases the own one.
    void reset()
    {
        set(nullptr);
        mOwn.reset();
    }

private:
    // Evaluated where the members are used, so the class may be declared with T incomplete.
    static constexpr bool watched() { return std::is_base_of_v<QObject, T>; }

    T *mGiven = nullptr;
    QPointer<QObject> mWatch;
    std::unique_ptr<T> mOwn;
};

} // namespace scrivio
