const FIELD = '[aria-invalid="true"]';
const MESSAGE = '.field-error, .field__error, [role="alert"], .studio-issue--error';

/** The error text that belongs to a marked field: the first message it names in aria-describedby. */
function messageOf(field: HTMLElement): HTMLElement | null {
  const doc = field.ownerDocument;
  for (const id of (field.getAttribute('aria-describedby') ?? '').split(/\s+/u).filter(Boolean)) {
    const el = doc.getElementById(id);
    if (el?.matches(MESSAGE) && el.textContent?.trim()) return el;
  }
  return null;
}

/**
 * Brings the first error inside `root` into view and gives the focus to what it is about: the first
 * marked field together with its message, else the first error message. Every scrolling box on the
 * way moves (a dialog's body, the page), so an error below the visible part is not left unseen, and
 * the field and its message are both shown where they fit. `messages` picks the messages that count
 * as errors where no field is marked.
 */
export function revealFirstError(root: HTMLElement | null, messages = MESSAGE) {
  if (!root) return;
  const field = root.querySelector<HTMLElement>(FIELD);
  const message = field ? messageOf(field) : [...root.querySelectorAll<HTMLElement>(messages)].find((el) => el.textContent?.trim());
  const target = field ?? message;
  if (!target) return;
  // The message first, then the field: when both fit, both end up in view; when they do not, the field wins.
  if (message && message !== target) message.scrollIntoView({ block: 'nearest' });
  target.scrollIntoView({ block: 'nearest' });
  if (!target.matches('input, select, textarea, button, [href]') && !target.hasAttribute('tabindex')) target.tabIndex = -1;
  target.focus({ preventScroll: true });
}
