// A small test runner: every public static method marked [Test] in this assembly runs in the
// order of the source, each reported on one line; the exit status is the number of failures
// (capped). An argument runs only the tests whose name contains it.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Reflection;

namespace Brisolt.Tests
{
    [AttributeUsage(AttributeTargets.Method)]
    sealed class TestAttribute : Attribute
    {
    }

    sealed class AssertionException : Exception
    {
        public AssertionException(string message) : base(message) { }
    }

    static class Assert
    {
        public static void Equal<T>(T expected, T actual, string what)
        {
            if (!EqualityComparer<T>.Default.Equals(expected, actual))
                throw new AssertionException(what + ": expected <" + expected + ">, got <" + actual + ">");
        }

        public static void True(bool condition, string what)
        {
            if (!condition) throw new AssertionException(what);
        }

        public static TException Throws<TException>(Action action, string what) where TException : Exception
        {
            try
            {
                action();
            }
            catch (TException e)
            {
                return e;
            }
            catch (Exception e)
            {
                throw new AssertionException(what + ": expected " + typeof(TException).Name + ", got " + e);
            }
            throw new AssertionException(what + ": expected " + typeof(TException).Name + ", nothing thrown");
        }
    }

    static class TestRunner
    {
        static int Main(string[] args)
        {
            string filter = args.Length > 0 ? args[0] : null;
            var tests = typeof(TestRunner).Assembly.GetTypes()
                .SelectMany(t => t.GetMethods(BindingFlags.Public | BindingFlags.Static))
                .Where(m => m.GetCustomAttributes(typeof(TestAttribute), false).Length > 0)
                .OrderBy(m => m.MetadataToken)
                .Where(m => filter == null || Name(m).Contains(filter))
                .ToList();
            int failed = 0;
            foreach (var test in tests)
            {
                try
                {
                    test.Invoke(null, null);
                    Console.WriteLine("ok      " + Name(test));
                }
                catch (TargetInvocationException e)
                {
                    failed++;
                    Console.WriteLine("FAILED  " + Name(test));
                    Console.WriteLine("        " + e.InnerException.ToString().Replace("\n", "\n        "));
                }
            }
            Console.WriteLine(string.Format("{0} tests, {1} failed", tests.Count, failed));
            return Math.Min(failed, 100);
        }

        static string Name(MethodInfo m)
        {
            return m.DeclaringType.Name + "." + m.Name;
        }
    }
}
