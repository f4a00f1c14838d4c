#pragma once

// A call's future that ends in a fallback value whether the call fails or is cancelled (a request dropped
// when the network thread stops with the program, an owner gone). Qt 6.4's onFailed alone passes a
// cancelled call on by reading a result that was never given, which crashes: the cancelled case is taken
// first here, and a failure (whose future Qt also marks cancelled) still reaches onFailed.

#include <QFuture>

namespace FutureFallback {

template <class T, class Fallback> QFuture<T> orElse(QFuture<T> future, Fallback fallback) {
    return future.onCanceled(fallback).onFailed(fallback);
}

} // namespace FutureFallback
