// The macOS menu bar: NSMenus built from the standard model, with the
// application's Window, Help and Services menus handed to AppKit.

#include "platform/cocoa/menu_bar.hpp"

#import <AppKit/AppKit.h>

#include <cstdint>

#include "platform/cocoa/menu_bar_model.hpp"
#include "platform/cocoa/ns_text.hpp"

namespace korvel::cocoa {
namespace {

NSEventModifierFlags modifier_flags(std::uint8_t modifiers) {
  NSEventModifierFlags flags = 0;
  if (modifiers & kCommand) flags |= NSEventModifierFlagCommand;
  if (modifiers & kOption) flags |= NSEventModifierFlagOption;
  if (modifiers & kControl) flags |= NSEventModifierFlagControl;
  if (modifiers & kShift) flags |= NSEventModifierFlagShift;
  return flags;
}

}  // namespace

void install_menu_bar(std::string_view product_name) {
  NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];
  for (const auto& model : standard_menu_bar(product_name)) {
    NSMenu* menu = [[NSMenu alloc] initWithTitle:ns_text(model.title)];
    for (const auto& item : model.items) {
      if (item.is_separator()) {
        [menu addItem:[NSMenuItem separatorItem]];
        continue;
      }
      NSString* key = ns_text(item.key);
      SEL action = item.action.empty() ? nullptr : NSSelectorFromString(ns_text(item.action));
      NSMenuItem* entry = [[NSMenuItem alloc] initWithTitle:ns_text(item.title)
                                                     action:action
                                              keyEquivalent:key];
      entry.keyEquivalentModifierMask = modifier_flags(item.modifiers);
      if (item.services) {
        NSMenu* services = [[NSMenu alloc] initWithTitle:ns_text(item.title)];
        entry.submenu = services;
        NSApp.servicesMenu = services;
      }
      [menu addItem:entry];
    }
    NSMenuItem* holder = [[NSMenuItem alloc] initWithTitle:ns_text(model.title)
                                                    action:nullptr
                                             keyEquivalent:@""];
    holder.submenu = menu;
    [bar addItem:holder];
    if (model.role == MenuRole::Window) NSApp.windowsMenu = menu;
    if (model.role == MenuRole::Help) NSApp.helpMenu = menu;
  }
  NSApp.mainMenu = bar;
}

}  // namespace korvel::cocoa
