/*
 * Turns a list of voices into JavaScript text that gives a page a speech queue backed by the host.
 * In that script `speak` appends to `queue`, and `next` gives the first utterance an id, records
 * it in `awaiting` and posts it. Answers go through `received` to `onEvent`, which fires the
 * page's events and, after an end or error, tries the next utterance. `cancel` marks the posted
 * record as stopped and clears `current`, so a new utterance can go out while the old one still
 * waits for its error. While `paused` is set, utterances queue up but `next` sends none.
 */
#include "backend/linux/speech/page_script.h"

#include <nlohmann/json.hpp>

namespace lumid::backend::speech {
namespace {

// Takes the message channel before the page's scripts run; the page sees only
// the standard objects. Utterances wait in the page's queue and go to the host
// one at a time. The host's events come back in the answers: every answer
// carries the events due so far, and the answers to `speak` and to `events`
// are held until there are some. While a reading goes on and no request is
// under way, the page asks for `events` once its own script has had its turn,
// so that a reading started and stopped at once costs two messages.
constexpr std::string_view kScript = R"JS((function (VOICES) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.lumidSpeech;
  if (!channel || !VOICES.length) return;
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse, stringify = JSON.stringify;
  var MAX_TEXT = 32767;
  var EVENTS = { op: 'events' }, CANCEL = { op: 'cancel' }, PAUSE = { op: 'pause' }, RESUME = { op: 'resume' };
  var token = {};
  function finite(value) {
    var number = Number(value);
    if (!isFinite(number)) throw new TypeError('The provided value is non-finite.');
    return number;
  }
  function illegal() { throw new TypeError('Illegal constructor'); }

  // on<event> attributes over addEventListener.
  function handlerAttributes(proto, names) {
    names.forEach(function (name) {
      var slots = new WeakMap();
      Object.defineProperty(proto, 'on' + name, {
        configurable: true, enumerable: true,
        get: function () { var slot = slots.get(this); return slot ? slot.handler : null; },
        set: function (handler) {
          var slot = slots.get(this);
          if (!slot) {
            var target = this;
            slot = { handler: null };
            slots.set(this, slot);
            this.addEventListener(name, function (event) {
              if (typeof slot.handler === 'function') return slot.handler.call(target, event);
            });
          }
          slot.handler = typeof handler === 'function' ? handler : null;
        }
      });
    });
  }

  class SpeechSynthesisVoice {
    #voice;
    constructor(key, voice) { if (key !== token) illegal(); this.#voice = voice; }
    get voiceURI() { return this.#voice.id; }
    get name() { return this.#voice.name; }
    get lang() { return this.#voice.lang; }
    get localService() { return true; }
    get default() { return this.#voice.isDefault; }
  }

  class SpeechSynthesisUtterance extends EventTarget {
    #text = ''; #lang = ''; #voice = null; #volume = 1; #rate = 1; #pitch = 1;
    constructor(text) { super(); if (text !== undefined) this.#text = String(text); }
    get text() { return this.#text; }
    set text(value) { this.#text = String(value); }
    get lang() { return this.#lang; }
    set lang(value) { this.#lang = String(value); }
    get voice() { return this.#voice; }
    set voice(value) {
      if (value !== null && !(value instanceof SpeechSynthesisVoice)) {
        throw new TypeError("The provided value is not of type 'SpeechSynthesisVoice'.");
      }
      this.#voice = value;
    }
    get volume() { return this.#volume; }
    set volume(value) { this.#volume = finite(value); }
    get rate() { return this.#rate; }
    set rate(value) { this.#rate = finite(value); }
    get pitch() { return this.#pitch; }
    set pitch(value) { this.#pitch = finite(value); }
  }
  handlerAttributes(SpeechSynthesisUtterance.prototype, ['start', 'end', 'error', 'pause', 'resume', 'mark', 'boundary']);

  class SpeechSynthesisEvent extends Event {
    #utterance; #charIndex; #charLength; #elapsedTime; #name;
    constructor(type, init) {
      if (!init || !(init.utterance instanceof SpeechSynthesisUtterance)) {
        throw new TypeError("Failed to construct 'SpeechSynthesisEvent': utterance is required.");
      }
      super(type, init);
      this.#utterance = init.utterance;
      this.#charIndex = init.charIndex >>> 0;
      this.#charLength = init.charLength >>> 0;
      this.#elapsedTime = Number(init.elapsedTime) || 0;
      this.#name = init.name === undefined ? '' : String(init.name);
    }
    get utterance() { return this.#utterance; }
    get charIndex() { return this.#charIndex; }
    get charLength() { return this.#charLength; }
    get elapsedTime() { return this.#elapsedTime; }
    get name() { return this.#name; }
  }

  class SpeechSynthesisErrorEvent extends SpeechSynthesisEvent {
    #error;
    constructor(type, init) {
      super(type, init);
      if (init.error === undefined) throw new TypeError("Failed to construct 'SpeechSynthesisErrorEvent': error is required.");
      this.#error = String(init.error);
    }
    get error() { return this.#error; }
  }

  var voices = VOICES.map(function (voice, i) {
    return new SpeechSynthesisVoice(token, { id: voice.id, name: voice.name, lang: voice.lang, isDefault: i === 0 });
  });
  var queue = [];        // utterances not yet finished; the first may be with the host
  var current = null;    // { utterance, id, stopped } of the one with the host
  var awaiting = new Map();  // host id -> record, until its end or error
  var paused = false;
  var nextId = 1;
  var underway = 0;      // requests not yet answered
  var asking = 0;        // the timer of the next request for events

  function fire(utterance, type, detail) {
    var init = {
      utterance: utterance, charIndex: detail.charIndex || 0, charLength: detail.charLength || 0,
      elapsedTime: detail.elapsed || 0, name: detail.name || ''
    };
    if (type === 'error') {
      init.error = detail.error;
      utterance.dispatchEvent(new SpeechSynthesisErrorEvent('error', init));
    } else {
      utterance.dispatchEvent(new SpeechSynthesisEvent(type, init));
    }
  }

  // Every request starts with the key the host gave the scripts it injected.
  // A refused request ends the asking: what the host would send can no longer
  // come (`refused` settles what the page still waits for, if anything).
  function request(message, refused) {
    underway++;
    post(LUMID_SENDER_KEY + stringify(message)).then(received, refused || settled);
  }

  function settled() { underway--; }

  function received(answer) {
    underway--;
    var events = parse(answer);
    for (var i = 0; i < events.length; i++) onEvent(events[i]);
    if (awaiting.size && !underway && !asking) asking = setTimeout(askForEvents, 0);
  }

  function askForEvents() {
    asking = 0;
    if (awaiting.size && !underway) request(EVENTS);
  }

  function onEvent(event) {
    var record = awaiting.get(event.id);
    if (!record) return;
    var last = event.type === 'end' || event.type === 'error';
    if (!last && record.stopped) return;
    if (last) {
      awaiting.delete(event.id);
      if (current === record) {
        current = null;
        queue.shift();
      }
    }
    fire(record.utterance, event.type, event);
    if (last) next();
  }

  function next() {
    if (current || paused || !queue.length) return;
    var utterance = queue[0];
    var record = { utterance: utterance, id: nextId++, stopped: false };
    current = record;
    awaiting.set(record.id, record);
    if (utterance.text.length > MAX_TEXT) {
      setTimeout(function () { onEvent({ id: record.id, type: 'error', error: 'text-too-long' }); }, 0);
      return;
    }
    var voice = utterance.voice;
    request({
      op: 'speak', id: record.id, text: utterance.text, voice: voice ? voice.voiceURI : '',
      rate: utterance.rate, pitch: utterance.pitch, volume: utterance.volume
    }, function () {
      settled();
      onEvent({ id: record.id, type: 'error', error: 'synthesis-unavailable' });
    });
  }

  class SpeechSynthesis extends EventTarget {
    constructor(key) { if (key !== token) illegal(); super(); }
    get pending() { return queue.length > (current ? 1 : 0); }
    get speaking() { return current !== null; }
    get paused() { return paused; }
    getVoices() { return voices.slice(); }
    speak(utterance) {
      if (!(utterance instanceof SpeechSynthesisUtterance)) {
        throw new TypeError("Failed to execute 'speak' on 'SpeechSynthesis': parameter 1 is not of type 'SpeechSynthesisUtterance'.");
      }
      queue.push(utterance);
      next();
    }
    // The one with the host ends in its error from there (interrupted, or
    // canceled before it sounded); the rest never reached it.
    cancel() {
      var dropped = queue.slice(current ? 1 : 0);
      queue = [];
      if (current) {
        current.stopped = true;
        current = null;
        request(CANCEL);
      }
      dropped.forEach(function (utterance) {
        setTimeout(function () { fire(utterance, 'error', { error: 'canceled' }); }, 0);
      });
    }
    pause() {
      if (paused) return;
      paused = true;
      if (current) request(PAUSE);
    }
    resume() {
      if (!paused) return;
      paused = false;
      if (current) request(RESUME);
      else next();
    }
  }
  handlerAttributes(SpeechSynthesis.prototype, ['voiceschanged']);

  var synthesis = new SpeechSynthesis(token);
  [SpeechSynthesis, SpeechSynthesisUtterance, SpeechSynthesisVoice, SpeechSynthesisEvent, SpeechSynthesisErrorEvent]
    .forEach(function (type) {
      Object.defineProperty(window, type.name, { value: type, writable: true, configurable: true, enumerable: false });
    });
  Object.defineProperty(window, 'speechSynthesis', {
    get: function () { return synthesis; }, configurable: true, enumerable: true
  });
}))JS";

}  // namespace

// The script is a bare function expression; the text returned here also calls it, with the voices
// as its argument. It uses `LUMID_SENDER_KEY` without declaring it, so that name must be in scope
// where the text runs, or every request throws before it is posted. The host must answer a request
// with a JSON array of events, `[]` when none are due, since the page parses the answer and loops
// over it. Ids start at 1 on each run of the text, so they tell utterances apart only within that
// run.
std::string page_script(const std::vector<speak::Voice>& voices) {
    // Made an array explicitly because a default `json` value is null, which matters when there
    // are no voices. The argument is then `[]`, whose length of 0 makes the script return before
    // it defines anything on `window`; with `null`, reading `VOICES.length` would raise a
    // TypeError once the channel is found.
    nlohmann::json list = nlohmann::json::array();
    // The order carries meaning: the script marks the voice at index 0 as the default and lists
    // the voices to the page in this order. They are written into the text as they are now, so a
    // later change reaches only scripts built after it, and the script fires no `voiceschanged` to
    // announce one. Duplicates are kept: two voices with the same identifier both show up in
    // `getVoices` and ask the host for the same voice.
    for (const auto& voice : voices) {
        // Each inner pair starts with a string, so the library builds one object from them and not
        // an array of arrays. The script reads these same keys; one renamed on this side only
        // would show as `undefined` in the page. `id` is the one that comes back: the page sees it
        // as `voiceURI`, and a `speak` request carries it as `voice`, or an empty string when the
        // utterance has no voice set.
        list.push_back({{"id", voice.identifier}, {"name", voice.name}, {"lang", voice.language}});
    }
    return std::string(kScript) + "(" + list.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");\n";
}

}  // namespace lumid::backend::speech
