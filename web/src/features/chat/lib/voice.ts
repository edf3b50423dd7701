// Voice dictation into the chat's text area, where the web view offers speech
// recognition (the standard interface or its WebKit-prefixed form).

interface RecognitionAlternative {
  transcript: string;
}
interface RecognitionResult {
  readonly isFinal: boolean;
  readonly length: number;
  [index: number]: RecognitionAlternative;
}
interface RecognitionEvent {
  resultIndex: number;
  results: { length: number; [index: number]: RecognitionResult };
}
interface Recognition {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((e: RecognitionEvent) => void) | null;
  onend: (() => void) | null;
  onerror: ((e: { error: string }) => void) | null;
  start(): void;
  stop(): void;
}
type RecognitionCtor = new () => Recognition;

function recognitionCtor(): RecognitionCtor | undefined {
  const w = window as unknown as { SpeechRecognition?: RecognitionCtor; webkitSpeechRecognition?: RecognitionCtor };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition;
}

export function speechRecognitionAvailable(): boolean {
  return typeof window !== 'undefined' && recognitionCtor() !== undefined;
}

export interface Dictation {
  stop(): void;
  /** Forgets the text the dictation started from (after a send). */
  resetBase(): void;
}

const joiner = (base: string) => (base !== '' && !/\s$/.test(base) ? ' ' : '');

/** Starts listening into `area`; null where the web view has no recognition. */
export function createDictation(
  area: HTMLTextAreaElement,
  { onText, onEnd }: { onText: () => void; onEnd: () => void },
): Dictation | null {
  const Ctor = recognitionCtor();
  if (!Ctor) return null;
  const rec = new Ctor();
  rec.continuous = true;
  rec.interimResults = true;
  rec.lang = navigator.language || 'en-US';
  let base = area.value;
  rec.onresult = (e) => {
    let finalText = '';
    let interim = '';
    for (let i = e.resultIndex; i < e.results.length; i++) {
      const result = e.results[i];
      if (!result || result.length === 0) continue;
      if (result.isFinal) finalText += result[0].transcript;
      else interim += result[0].transcript;
    }
    if (finalText) base = base + joiner(base) + finalText;
    area.value = interim ? base + joiner(base) + interim : base;
    onText();
  };
  rec.onend = () => {
    area.value = base;
    onText();
    onEnd();
  };
  rec.onerror = (e) => {
    console.error('[Voice]', e.error);
    onEnd();
  };
  rec.start();
  return {
    stop: () => rec.stop(),
    resetBase: () => {
      base = '';
    },
  };
}
