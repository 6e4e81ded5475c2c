// Links that ask for a new window open with the desktop's opener instead of
// inside the program.
(function () {
  'use strict';
  const SCHEMES = ['http://', 'https://', 'mailto:', 'tel:'];

  function innermostLink(target) {
    let element = target instanceof Element ? target : target && target.parentElement;
    while (element) {
      if (element.matches('a')) return element;
      element = element.parentElement;
    }
    return null;
  }

  function onClick(event) {
    const link = innermostLink(event.target);
    if (!link) return;
    const href = link.href;
    // An SVG link's href is not a string: such links are left alone.
    if (typeof href !== 'string' || href === '') return;
    if (!SCHEMES.some(function (scheme) { return href.startsWith(scheme); })) return;
    if (link.target !== '_blank') return;
    // Cancelled first so that the link never opens inside the program, even
    // when the call cannot be made.
    event.preventDefault();
    window.__BRIDGE_INTERNALS__.invoke('plugin:shell|open', { path: href });
  }

  function attach() {
    const body = document.querySelector('body');
    if (body) body.addEventListener('click', onClick);
  }

  if (document.readyState === 'complete' || document.readyState === 'interactive') {
    attach();
  } else {
    window.addEventListener('DOMContentLoaded', attach, true);
  }
})();
