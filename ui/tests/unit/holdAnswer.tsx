import type { ReactNode } from 'react';
import { mount, type Mock } from './mountPage';

export interface HeldCall {
  /** The next call of the command waits: its answer (`'answer'`, read as things are then) or the call itself (`'call'`). */
  hold(what?: 'answer' | 'call'): void;
  /** Lets the held call go on. */
  release(): void;
  /** How many calls were held so far. */
  held(): number;
}

/** Wraps the mock's `invoke` so that, once `hold()` is called, the next call of `command` waits until `release()`. */
export function holdCalls(mock: Mock, command: string): HeldCall {
  let holding: 'answer' | 'call' | null = null;
  let held = 0;
  let release: () => void = () => {};
  const invoke = mock.invoke.bind(mock);
  const wait = () => new Promise<void>((ok) => (release = ok));
  mock.invoke = async (name, args) => {
    if (name !== command || !holding) return invoke(name, args);
    const what = holding;
    holding = null;
    if (what === 'call') {
      held++;
      await wait();
      return invoke(name, args);
    }
    const answer = await invoke(name, args);
    held++;
    await wait();
    return answer;
  };
  return {
    hold: (what = 'answer') => void (holding = what),
    release: () => release(),
    held: () => held,
  };
}

/** A view on the mock backend whose reads of `command` can be held (see `holdCalls`). */
export function mountHolding(command: string, view: ReactNode) {
  let read!: HeldCall;
  const mounted = mount((mock) => {
    read = holdCalls(mock, command);
    return view;
  });
  return { ...mounted, read };
}
