// Replaces the page's Notification API: notifications go to the desktop
// through the bridge, and the permission is whatever the program answers.
(function () {
  'use strict';
  const set = Reflect.set;

  function invoke(cmd, args) {
    return window.__BRIDGE_INTERNALS__.invoke(cmd, args);
  }

  let permissionValue = 'default';
  let storing = false;

  function Notification(title, options) {
    const opts = options || {};
    // As an assignment outside strict mode would: options that are frozen,
    // or not an object at all, quietly keep no title.
    if (typeof opts === 'object' || typeof opts === 'function') set(opts, 'title', title);
    Object.freeze(opts);
    // Failures are left to surface as unhandled rejections.
    invoke('plugin:notification|notify', { options: opts });
  }

  function storePermission(value) {
    storing = true;
    try {
      Notification.permission = value;
    } finally {
      storing = false;
    }
  }

  Notification.requestPermission = async function () {
    const answer = await invoke('plugin:notification|request_permission', {});
    storePermission(answer === 'prompt' || answer === 'prompt-with-rationale' ? 'default' : answer);
    return answer;
  };

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () {
      return permissionValue;
    },
    set: function (value) {
      if (!storing) throw new Error('Readonly property');
      permissionValue = value;
    }
  });

  window.Notification = Notification;

  invoke('plugin:notification|is_permission_granted', {}).then(function (granted) {
    storePermission(granted === null ? 'default' : granted ? 'granted' : 'denied');
  });
})();
