// Drag regions: pressing the main button on an element marked with
// data-drag-region asks to move the window (start_dragging), which the
// permission table refuses on purpose: the window stays put. A double click
// toggles maximizing (internal_toggle_maximize), which it allows.
//   data-drag-region, ="true"  the element itself must be pressed
//   data-drag-region="deep"    any descendant may be pressed
//   data-drag-region="false"   no dragging from here
// A clickable element without the attribute between the pressed element and
// the region keeps its clicks.
(function () {
  'use strict';
  const marker = '__bridgeDragRegions';
  if (Object.prototype.hasOwnProperty.call(window, marker)) return;
  window.__BRIDGE_INTERNALS__.defineReadOnly(window, marker, true, false);

  const ATTRIBUTE = 'data-drag-region';
  const CLICKABLE_TAGS = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
  const INTERACTIVE_ROLES = [
    'button', 'checkbox', 'combobox', 'gridcell', 'link', 'listbox', 'menuitem',
    'menuitemcheckbox', 'menuitemradio', 'option', 'radio', 'scrollbar', 'searchbox',
    'slider', 'spinbutton', 'switch', 'tab', 'textbox', 'treeitem'
  ];

  function clickable(element) {
    if (CLICKABLE_TAGS.indexOf(element.tagName) !== -1) return true;
    if (element.isContentEditable) return true;
    if (element.hasAttribute('tabindex')) return true;
    const role = element.getAttribute('role');
    return role !== null && INTERACTIVE_ROLES.indexOf(role.trim().toLowerCase()) !== -1;
  }

  function inDragRegion(target) {
    for (let element = target; element && element.nodeType === 1; element = element.parentElement) {
      if (element.hasAttribute(ATTRIBUTE)) {
        const value = element.getAttribute(ATTRIBUTE);
        if (value === 'false') return false;
        if (value === 'deep') return true;
        if (value === '' || value === 'true') return element === target;
      } else if (clickable(element)) {
        return false;
      }
    }
    return false;
  }

  function invoke(cmd) {
    // Answers are not awaited; a refusal shows as an unhandled rejection.
    window.__BRIDGE_INTERNALS__.invoke(cmd);
  }

  document.addEventListener('mousedown', function (event) {
    if (event.button !== 0 || !inDragRegion(event.target)) return;
    if (event.detail === 2) {
      invoke('plugin:window|internal_toggle_maximize');
    } else if (event.detail === 1) {
      invoke('plugin:window|start_dragging');
    }
  });
})();
