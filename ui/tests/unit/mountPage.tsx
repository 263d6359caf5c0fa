import { render } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { QueryClientProvider } from '@tanstack/react-query';
import type { ReactNode } from 'react';
import { createRuntime } from '../../src/app/runtime';
import { RuntimeContext } from '../../src/app/RuntimeContext';
import { createMockAdapter, type MockOptions } from '../../src/ipc/mock/mockAdapter';
import { subscribeEvents } from '../../src/state/events';

export type Mock = ReturnType<typeof createMockAdapter>;

/** A view on the mock backend, with the native events applied as the program applies them. */
export function mount(view: ReactNode | ((adapter: Mock) => ReactNode), options: MockOptions = {}) {
  const adapter = createMockAdapter({ jobStepMs: 1, ...options });
  const ui = typeof view === 'function' ? view(adapter) : view;
  const rt = createRuntime(adapter);
  subscribeEvents(rt);
  render(
    <RuntimeContext.Provider value={rt}>
      <QueryClientProvider client={rt.queryClient}>
        <MemoryRouter>{ui}</MemoryRouter>
      </QueryClientProvider>
    </RuntimeContext.Provider>,
  );
  return { adapter, rt, count: (name: string) => adapter.calls.filter((c) => c.name === name).length };
}
