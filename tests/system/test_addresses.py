"""Addresses that pages hand the program, or that the engine reports for a
page, are read as values that can fail: none ends the program, each is
answered as any other address the program cannot read, and the service's own
pages keep their commands whatever follows their authority."""
import json

import pytest

from conftest import SERVICE

# Each once ended the program: GLib's reader gave a host followed by a path
# that does not start with "/", or no host before "//".
UNREADABLE = ["https://korvel.tw;/", "http://0;47100/", "wss://korv;.tw/", "file:x",
              "https://%3b/", "h:x/..//y", "//;x"]


def test_unreadable_addresses_are_answered_and_end_nothing(service, start_korvel):
    service.page("/", """<script>
      (async () => {
        const addresses = %s;
        const out = [];
        for (const url of addresses) {
          out.push({
            url,
            notify: await call('plugin:notification|notify',
                               {options: {title: 't', attachments: [{id: 'a', url}]}}),
            window: await call('plugin:webview|create_webview_window',
                               {options: {label: 'x' + out.length, url}}),
          });
        }
        report('answers', {out, after: await call('plugin:app|name')});
      })();</script>""" % json.dumps(UNREADABLE))
    korvel = start_korvel()
    got = service.wait_report("answers")
    for row in got["out"]:
        url = row["url"]
        assert row["notify"] == {
            "ok": False,
            "error": "invalid args `options` for command `notify`: invalid value: string "
                     f"{json.dumps(url)}, expected an absolute address at `attachments[0].url`"}, row
        assert row["window"] == {
            "ok": False,
            "error": "invalid args `options` for command `create_webview_window`: "
                     f"field `url`: not a web address: {url}"}, row
    assert got["after"]["ok"], got
    assert korvel.running()


@pytest.mark.parametrize("suffix", ["?a\\b", "?q=a\\b#x\\", "#x\\"])
def test_own_pages_with_backslashes_after_the_authority_keep_their_commands(
        service, start_korvel, suffix):
    # A search for "a\b" puts a backslash in the query, which a browser
    # leaves as it is; a fragment changes the address without a new page.
    service.page("/", """<script>
      (async () => {
        const suffix = %s;
        if (location.href === %s) {
          if (!suffix.startsWith('#')) {
            location.href = suffix;
            return;
          }
          location.hash = suffix.slice(1);
          await new Promise((done) => setTimeout(done, 300));
        }
        report('answer', {href: location.href, name: await call('plugin:app|name')});
      })();</script>""" % (json.dumps(suffix), json.dumps(SERVICE)))
    start_korvel()
    got = service.wait_report("answer")
    assert got["href"] == SERVICE + suffix
    assert got["name"]["ok"], got
