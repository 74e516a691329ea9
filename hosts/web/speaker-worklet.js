// The speaker's samples, made by the game a frame at a time, played in order. A little is kept
// in hand before playing starts (and again after the queue ran dry), so that frames that come
// a little late are not heard; a queue grown too long (the game ran ahead of the sound card's
// clock) is cut back to that.
class SpeakerQueue {
  constructor(rate) {
    this.chunks = [];
    this.offset = 0;  // into chunks[0]
    this.queued = 0;
    this.playing = false;
    this.inHand = Math.round(rate * 0.05);
    this.most = Math.round(rate * 0.25);
  }
  push(samples) {
    this.chunks.push(samples);
    this.queued += samples.length;
    while (this.queued > this.most && this.chunks.length > 1) {
      const dropped = this.chunks.shift();
      this.queued -= dropped.length - this.offset;
      this.offset = 0;
    }
  }
  fill(out) {
    if (!this.playing && this.queued < this.inHand) { out.fill(0); return; }
    this.playing = true;
    let i = 0;
    while (i < out.length && this.chunks.length) {
      const c = this.chunks[0];
      const n = Math.min(out.length - i, c.length - this.offset);
      out.set(c.subarray(this.offset, this.offset + n), i);
      i += n;
      this.offset += n;
      this.queued -= n;
      if (this.offset === c.length) { this.chunks.shift(); this.offset = 0; }
    }
    if (i < out.length) { out.fill(0, i); this.playing = false; }
  }
}

if (typeof AudioWorkletProcessor !== "undefined") {
  class SpeakerProcessor extends AudioWorkletProcessor {
    constructor() {
      super();
      this.queue = new SpeakerQueue(sampleRate);
      this.port.onmessage = (e) => this.queue.push(e.data);
    }
    process(inputs, outputs) {
      this.queue.fill(outputs[0][0]);
      return true;
    }
  }
  registerProcessor("speaker", SpeakerProcessor);
} else if (typeof self !== "undefined") {
  self.SpeakerQueue = SpeakerQueue;  // the page's fallback without AudioWorklet
}
